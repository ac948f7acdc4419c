#pragma once

#include <chrono>
#include <mutex>

namespace korvani {

// The time a player shows, in seconds on the composition's timeline. While running it is
// either the system clock from an anchor or, when the audio device drives it, the position of
// the sound the device has taken (ahead of what is heard by the device's latency). Every change
// of state starts a new epoch; a report made under
// an older epoch (an audio position from before a pause or a seek) is ignored.
// Thread-safe; readings only grow while it runs.
class PresentationClock {
public:
    using Clock = std::chrono::steady_clock;

    struct Reading {
        double seconds = 0;
        bool running = false;
        int epoch = 0;
    };

    // Stands still at `seconds`. Returns the new epoch.
    int freeze(double seconds);
    // Runs on the system clock from `seconds`. Returns the new epoch.
    int run(double seconds);
    // Stands at `seconds` until the audio device reports under the returned epoch.
    int awaitAudio(double seconds);

    // Audio thread: the device is playing `seconds` now.
    void audioPosition(int epoch, double seconds);
    // Audio thread: the audio has ended (or failed); go on from here on the system clock.
    void releaseAudio(int epoch);

    Reading read() const;
    // When the clock will show `seconds`, if it runs.
    Clock::time_point due(double seconds) const;

private:
    double valueAt(Clock::time_point now) const;  // lock held

    mutable std::mutex mutex_;
    int epoch_ = 0;
    bool running_ = false;
    bool waitingForAudio_ = false;
    double anchor_ = 0;
    Clock::time_point anchorAt_;
    mutable double highest_ = 0;  // last value read while running in this epoch
};

} // namespace korvani
