#pragma once

#include <coroutine>
#include <functional>
#include <memory>

namespace korvani {

// Awaits one callback-style request on the main thread. `start` is handed `finish`; the first
// call of `finish`, from any thread, resumes the awaiting coroutine once on the main thread and
// every later call is ignored. A `finish` during `start` itself (an answer delivered at once)
// lets the coroutine go on without suspending.
class OneShotWait {
public:
    using Finish = std::function<void()>;

    explicit OneShotWait(std::function<void(Finish)> start);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    struct State;
    std::function<void(Finish)> start_;
    std::shared_ptr<State> state_;
};

} // namespace korvani
