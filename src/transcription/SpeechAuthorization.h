#pragma once

#include <functional>

namespace korvani {

// The answer to a request for speech-recognition permission. Recognition runs on this computer
// and the system has no prompt for it, so the default answer is `authorized`; another answer can
// be set up front (a managed or test set-up).
class SpeechAuthorization {
public:
    enum class Status { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

    explicit SpeechAuthorization(Status answer = Status::authorized) : answer_(answer) {}

    // Calls `handler` once, later, on a worker thread, with the status.
    void requestAuthorization(std::function<void(Status)> handler) const;

private:
    Status answer_;
};

} // namespace korvani
