#pragma once

#include "MainThread.h"

#include <functional>
#include <memory>

namespace korvani {

// Hands progress values from any thread to a callback on the main thread, in order, and
// drops every value that would arrive after the final one or once `context`, the object the
// callback reports to, is gone. Made on the main thread.
class ProgressRelay {
public:
    ProgressRelay(QObject* context, std::function<void(double)> onProgress)
        : context_(context), state_(std::make_shared<State>(State{std::move(onProgress), false}))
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
        postToMain(context_, [state = state_, value, final] {
            if (state->finished)
                return;
            state->finished = final;
            if (state->onProgress)
                state->onProgress(value);
        });
    }

    QPointer<QObject> context_;
    std::shared_ptr<State> state_;
};

} // namespace korvani
