#include "OneShotWait.h"

#include "base/MainThread.h"

#include <mutex>

namespace korvani {

struct OneShotWait::State {
    std::mutex mutex;                   // guards the three fields below
    std::coroutine_handle<> awaiting;
    bool starting = false;              // `start` is still running in await_suspend
    bool finished = false;
};

OneShotWait::OneShotWait(std::function<void(Finish)> start)
    : start_(std::move(start)), state_(std::make_shared<State>())
{
}

bool OneShotWait::await_suspend(std::coroutine_handle<> awaiting)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->awaiting = awaiting;
        state_->starting = true;
    }
    start_([state = state_] {
        std::coroutine_handle<> resume;
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
            state->finished = true;
            if (!state->starting)
                resume = state->awaiting;
        }
        // Always queued: the caller of `finish` may be about to touch what the coroutine frees.
        if (resume)
            postToMain([resume] { resume.resume(); });
    });
    std::lock_guard lock(state_->mutex);
    state_->starting = false;
    return !state_->finished;
}

} // namespace korvani
