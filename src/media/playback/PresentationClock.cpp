/*
 * Computes the playback position as an anchor plus the steady-clock time elapsed since it was set.
 * freeze, run and awaitAudio each move the anchor and raise the epoch, while audioPosition and
 * releaseAudio bring the epoch they belong to and do nothing once it has passed. One mutex guards
 * the state, also for readings, since these update the highest value shown.
 */
#include "PresentationClock.h"

#include <algorithm>
#include <utility>

namespace korvani {

namespace {
double secondsBetween(PresentationClock::Clock::time_point from, PresentationClock::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

PresentationClock::PresentationClock(Now now) : now_(std::move(now)) {}

int PresentationClock::freeze(double seconds)
{
    std::lock_guard lock(mutex_);
    running_ = false;
    waitingForAudio_ = false;
    anchor_ = highest_ = seconds;
    return ++epoch_;
}

int PresentationClock::run(double seconds)
{
    std::lock_guard lock(mutex_);
    running_ = true;
    waitingForAudio_ = false;
    // highest_ moves with the anchor so that a jump backwards shows at once; left alone, it would
    // hold readings at the old position.
    anchor_ = highest_ = seconds;
    anchorAt_ = now_();
    return ++epoch_;
}

int PresentationClock::awaitAudio(double seconds)
{
    std::lock_guard lock(mutex_);
    running_ = false;
    waitingForAudio_ = true;
    anchor_ = highest_ = seconds;
    return ++epoch_;
}

void PresentationClock::audioPosition(int epoch, double seconds)
{
    std::lock_guard lock(mutex_);
    if (epoch != epoch_ || !(waitingForAudio_ || running_))
        return;
    running_ = true;
    waitingForAudio_ = false;
    // highest_ is left alone here: if the clock has shown 5.00 and the device reports 4.98,
    // readings hold at 5.00 for 20 ms instead of stepping back.
    anchor_ = seconds;
    anchorAt_ = now_();
}

void PresentationClock::releaseAudio(int epoch)
{
    std::lock_guard lock(mutex_);
    // A clock that the audio has already started returns here and goes on from the last reported
    // position.
    if (epoch != epoch_ || running_ || !waitingForAudio_)
        return;
    // The audio never started: run from where the clock stands.
    running_ = true;
    waitingForAudio_ = false;
    anchorAt_ = now_();
}

double PresentationClock::valueAt(Clock::time_point now) const
{
    if (!running_)
        return anchor_;
    highest_ = std::max(highest_, anchor_ + secondsBetween(anchorAt_, now));
    return highest_;
}

PresentationClock::Reading PresentationClock::read() const
{
    std::lock_guard lock(mutex_);
    return {valueAt(now_()), running_, epoch_};
}

PresentationClock::Clock::time_point PresentationClock::due(double seconds) const
{
    std::lock_guard lock(mutex_);
    const auto now = now_();
    if (!running_)
        return Clock::time_point::max();
    const double ahead = seconds - valueAt(now);
    // A time already passed gives now, not an earlier instant.
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, ahead)));
}

} // namespace korvani
