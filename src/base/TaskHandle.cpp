#include "TaskHandle.h"

#include "Error.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace korvani {

struct TaskHandle::State {
    std::mutex mutex;
    std::condition_variable handlerDone;
    bool cancelled = false;                                   // guarded by mutex
    unsigned long nextId = 1;                                 // guarded by mutex
    std::map<unsigned long, std::function<void()>> handlers;  // guarded by mutex
    std::thread::id runningThread;                            // guarded by mutex; set while cancel() runs handlers
    // Handlers taken by cancel() and not yet done: true once started. A scope that ends before
    // its handler starts withdraws it.
    std::map<unsigned long, bool> running;                    // guarded by mutex
};

TaskHandle::TaskHandle() : state_(std::make_shared<State>()) {}

void TaskHandle::cancel() const
{
    std::map<unsigned long, std::function<void()>> toRun;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
        toRun.swap(state_->handlers);
        for (const auto& entry : toRun)
            state_->running[entry.first] = false;
        state_->runningThread = std::this_thread::get_id();
    }
    for (auto& [id, handler] : toRun) {
        {
            std::lock_guard lock(state_->mutex);
            const auto pending = state_->running.find(id);
            if (pending == state_->running.end())
                continue;  // its scope has ended meanwhile
            pending->second = true;
        }
        handler();
        {
            std::lock_guard lock(state_->mutex);
            state_->running.erase(id);
        }
        state_->handlerDone.notify_all();
    }
    std::lock_guard lock(state_->mutex);
    state_->runningThread = {};
}

bool TaskHandle::isCancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void TaskHandle::checkCancellation() const
{
    if (isCancelled())
        throw CancellationError();
}

TaskHandle::CancellationHandler TaskHandle::onCancel(std::function<void()> handler) const
{
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->cancelled) {
            const unsigned long id = state_->nextId++;
            state_->handlers.emplace(id, std::move(handler));
            return CancellationHandler(state_, id);
        }
    }
    handler();
    return CancellationHandler(state_, 0);
}

TaskHandle::CancellationHandler::CancellationHandler(std::shared_ptr<State> state, unsigned long id)
    : state_(std::move(state)), id_(id)
{
}

TaskHandle::CancellationHandler::CancellationHandler(CancellationHandler&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_)
{
    other.id_ = 0;
}

TaskHandle::CancellationHandler::~CancellationHandler()
{
    if (!state_ || id_ == 0)
        return;
    std::unique_lock lock(state_->mutex);
    state_->handlers.erase(id_);
    const auto taken = state_->running.find(id_);
    if (taken == state_->running.end())
        return;
    if (!taken->second) {
        state_->running.erase(taken);  // not started: it must not run once its scope is gone
        return;
    }
    // A handler running on another thread must finish before what it touches goes away.
    if (state_->runningThread != std::this_thread::get_id())
        state_->handlerDone.wait(lock, [&] { return state_->running.count(id_) == 0; });
}

} // namespace korvani
