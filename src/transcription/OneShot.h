#pragma once

#include "base/MainThread.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace korvani {

// A value or error delivered once from any thread to one coroutine waiting on the main thread.
// Copies share one state; later deliveries are ignored.
template <typename T>
class OneShot {
public:
    // True for the delivery that counted.
    bool succeed(T value) { return deliver(std::move(value), nullptr); }
    bool fail(std::exception_ptr error) { return deliver(std::nullopt, std::move(error)); }

    bool await_ready() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->delivered;
    }
    bool await_suspend(std::coroutine_handle<> waiter)
    {
        std::lock_guard lock(state_->mutex);
        if (state_->delivered)
            return false;
        state_->waiter = waiter;
        return true;
    }
    T await_resume()
    {
        std::lock_guard lock(state_->mutex);
        if (state_->error)
            std::rethrow_exception(state_->error);
        return std::move(*state_->value);
    }

private:
    struct State {
        std::mutex mutex;
        bool delivered = false;           // guarded by mutex
        std::optional<T> value;           // guarded by mutex
        std::exception_ptr error;         // guarded by mutex
        std::coroutine_handle<> waiter;   // guarded by mutex
    };

    bool deliver(std::optional<T> value, std::exception_ptr error)
    {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->delivered)
                return false;
            state_->delivered = true;
            state_->value = std::move(value);
            state_->error = std::move(error);
            waiter = state_->waiter;
        }
        if (waiter)
            postToMain([waiter] { waiter.resume(); });
        return true;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace korvani
