#pragma once

#include <functional>
#include <memory>

namespace korvani {

// Handle of a cancellable operation. Copies share one state; every member is thread-safe.
// A cancellation handler installed after cancel() runs at once, on the installing thread.
class TaskHandle {
public:
    class CancellationHandler;

    TaskHandle();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void checkCancellation() const;

    // Runs `handler` once when the handle is cancelled while the returned scope lives.
    [[nodiscard]] CancellationHandler onCancel(std::function<void()> handler) const;

    bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Removes its handler when it goes out of scope; waits if the handler is running on another thread.
class TaskHandle::CancellationHandler {
public:
    CancellationHandler(CancellationHandler&& other) noexcept;
    CancellationHandler& operator=(CancellationHandler&&) = delete;
    CancellationHandler(const CancellationHandler&) = delete;
    ~CancellationHandler();

private:
    friend class TaskHandle;
    CancellationHandler(std::shared_ptr<State> state, unsigned long id);
    std::shared_ptr<State> state_;
    unsigned long id_;
};

} // namespace korvani
