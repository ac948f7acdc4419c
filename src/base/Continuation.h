#pragma once

#include "MainThread.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace korvani {

namespace detail {
template <typename T>
struct ContinuationValue {
    std::optional<T> value;
};
template <>
struct ContinuationValue<void> {};
} // namespace detail

// A one-shot wait that a callback ends: the first resume() or fail(), from any thread, wins and
// later ones are ignored. The awaiting coroutine resumes later on the main thread through
// `context`, the object it runs for: once that is gone, it is not resumed at all. Made on the
// main thread; copies share one state, so callbacks can hold a copy.
template <typename T = void>
class Continuation {
public:
    explicit Continuation(QObject* context) : state_(std::make_shared<State>(context)) {}

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool resume(U value) const
    {
        return finish([&](State& s) { s.result.value.emplace(std::move(value)); });
    }

    template <typename U = T>
        requires std::is_void_v<U>
    bool resume() const
    {
        return finish([](State&) {});
    }

    bool fail(std::exception_ptr error) const
    {
        return finish([&](State& s) { s.error = std::move(error); });
    }

    bool isDone() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const
            {
                std::lock_guard lock(state->mutex);
                return state->done;
            }
            bool await_suspend(std::coroutine_handle<> handle) const
            {
                std::lock_guard lock(state->mutex);
                if (state->done)
                    return false;  // finished meanwhile: go on at once
                state->waiter = handle;
                return true;
            }
            T await_resume() const
            {
                std::lock_guard lock(state->mutex);
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(*state->result.value);
            }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        explicit State(QObject* context) : context(context) {}
        const QPointer<QObject> context;
        std::mutex mutex;
        bool done = false;       // guarded by mutex
        detail::ContinuationValue<T> result;  // guarded by mutex
        std::exception_ptr error;              // guarded by mutex
        std::coroutine_handle<> waiter;        // guarded by mutex
    };

    // Called with the mutex held.
    static void post(const std::shared_ptr<State>& state)
    {
        auto handle = state->waiter;
        state->waiter = {};
        postToMain(state->context, [handle] { handle.resume(); });
    }

    template <typename Store>
    bool finish(Store store) const
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done)
            return false;
        state_->done = true;
        store(*state_);
        if (state_->waiter)
            post(state_);
        return true;
    }

    std::shared_ptr<State> state_;
};

} // namespace korvani
