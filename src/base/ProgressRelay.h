#pragma once

#include "MainThread.h"

#include <functional>
#include <memory>

namespace korvani {

// Hands progress values from any thread to a callback on the main thread, in order, and
// drops every value that would arrive after the final one.
class ProgressRelay {
public:
    explicit ProgressRelay(std::function<void(double)> onProgress)
        : state_(std::make_shared<State>(State{std::move(onProgress), false}))
    {
    }

    void post(double value) const { deliver(value, false); }
    void postFinal(double value) const { deliver(value, true); }

private:
    struct State {
        std::function<void(double)> onProgress;
        bool finished;  // main thread only
    };

    void deliver(double value, bool final) const
    {
        postToMain([state = state_, value, final] {
            if (state->finished)
                return;
            state->finished = final;
            if (state->onProgress)
                state->onProgress(value);
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace korvani
