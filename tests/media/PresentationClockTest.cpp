// The player's clock on a time source the test moves by hand: what it shows in each state, which
// reports an epoch lets through, and that a running clock never goes back.
#include "media/playback/PresentationClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace korvani;

namespace {

using Clock = PresentationClock::Clock;

// What the test does to the clock, one step at a time. Audio reports name the epoch they were
// made under: the current one, or the one before the last change of state.
struct Step {
    enum Op { pass, freeze, run, awaitAudio, audio, audioFromBefore, release, releaseFromBefore } op;
    double seconds = 0;  // how long passes, or the time given
    double shows;        // the reading afterwards
    bool running;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const Case cases[] = {
    {"frozen, it stands and is due never",
     {{Step::freeze, 2, 2, false}, {Step::pass, 5, 2, false}, {Step::audio, 9, 2, false}}},
    {"running, it follows the system clock from its anchor",
     {{Step::run, 1, 1, true}, {Step::pass, 0.5, 1.5, true}, {Step::pass, 2, 3.5, true}}},
    {"a pause keeps where it stood",
     {{Step::run, 1, 1, true}, {Step::pass, 0.5, 1.5, true}, {Step::freeze, 1.5, 1.5, false},
      {Step::pass, 3, 1.5, false}, {Step::run, 1.5, 1.5, true}, {Step::pass, 0.25, 1.75, true}}},
    {"waiting for the sound, it stands until the device reports",
     {{Step::awaitAudio, 1, 1, false}, {Step::pass, 2, 1, false}, {Step::audio, 1.1, 1.1, true},
      {Step::pass, 0.5, 1.6, true}}},
    {"a report of an older epoch is ignored",
     {{Step::awaitAudio, 1, 1, false}, {Step::awaitAudio, 4, 4, false}, {Step::audioFromBefore, 1.2, 4, false},
      {Step::releaseFromBefore, 0, 4, false}, {Step::pass, 1, 4, false}, {Step::audio, 4, 4, true}}},
    {"a frozen clock does not hear the device",
     {{Step::run, 1, 1, true}, {Step::freeze, 3, 3, false}, {Step::audio, 1.5, 3, false}}},
    {"the device reporting a little behind does not turn the clock back",
     {{Step::awaitAudio, 0, 0, false}, {Step::audio, 0, 0, true}, {Step::pass, 1, 1, true},
      {Step::audio, 0.9, 1, true}, {Step::pass, 0.05, 1, true}, {Step::pass, 0.1, 1.05, true},
      {Step::audio, 1.2, 1.2, true}}},
    {"sound that never starts lets the clock run from where it stands",
     {{Step::awaitAudio, 2, 2, false}, {Step::pass, 1, 2, false}, {Step::release, 0, 2, true},
      {Step::pass, 0.5, 2.5, true}, {Step::release, 0, 2.5, true}}},
    {"a release while running changes nothing",
     {{Step::awaitAudio, 0, 0, false}, {Step::audio, 0.5, 0.5, true}, {Step::pass, 1, 1.5, true},
      {Step::release, 0, 1.5, true}, {Step::pass, 1, 2.5, true}}},
};

std::string nameOf(Step::Op op)
{
    static const char* const names[] = {"pass",  "freeze",           "run",     "awaitAudio",
                                        "audio", "audioFromBefore", "release", "releaseFromBefore"};
    return names[op];
}

} // namespace

TEST(PresentationClock, FollowsItsStatesOnTheGivenClock)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::time_point now{std::chrono::hours(1)};
        PresentationClock clock([&] { return now; });
        int epoch = 0, before = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + nameOf(step.op));
            const auto changeTo = [&](int next) {
                EXPECT_GT(next, epoch);
                before = epoch;
                epoch = next;
            };
            switch (step.op) {
            case Step::pass:
                now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.seconds));
                break;
            case Step::freeze: changeTo(clock.freeze(step.seconds)); break;
            case Step::run: changeTo(clock.run(step.seconds)); break;
            case Step::awaitAudio: changeTo(clock.awaitAudio(step.seconds)); break;
            case Step::audio: clock.audioPosition(epoch, step.seconds); break;
            case Step::audioFromBefore: clock.audioPosition(before, step.seconds); break;
            case Step::release: clock.releaseAudio(epoch); break;
            case Step::releaseFromBefore: clock.releaseAudio(before); break;
            }
            const PresentationClock::Reading reading = clock.read();
            EXPECT_NEAR(reading.seconds, step.shows, 1e-9);
            EXPECT_EQ(reading.running, step.running);
            EXPECT_EQ(reading.epoch, epoch);
            // A later time is due when the clock will have run up to it; a stopped clock never.
            const Clock::time_point due = clock.due(step.shows + 0.5);
            if (step.running) {
                EXPECT_NEAR(std::chrono::duration<double>(due - now).count(), 0.5, 1e-6);
                EXPECT_EQ(clock.due(step.shows - 0.5), now);  // already past
            } else {
                EXPECT_EQ(due, Clock::time_point::max());
            }
        }
    }
}
