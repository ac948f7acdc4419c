#include "media/playback/Player.h"

#include "Fixtures.h"
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <QMediaDevices>

#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

using namespace korvani;
using namespace korvani::test;
using namespace std::chrono_literals;

// When the process's memory runs out, the standard library and Qt throw std::bad_alloc on the
// player's own threads. The player must end the item as failed with that reason, and the process
// must go on. Each case runs in a child process with its memory held close to what it uses.

namespace {

constexpr long long megabyte = 1024 * 1024;

// Allows `headroom` more bytes than the process holds now; none lifts the limit again. Only the
// soft limit moves, so lifting it needs no privilege.
void limitMemory(std::optional<long long> headroom)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_DATA, &limit);
    // The process's private writable memory is what RLIMIT_DATA counts.
    limit.rlim_cur = headroom ? rlim_t(statusKilobytes("VmData") * 1024 + *headroom) : limit.rlim_max;
    ::setrlimit(RLIMIT_DATA, &limit);
}

struct Case {
    const char* name;
    bool needsSound;
    // Brings a ready player to the moment before its stage asks for new memory.
    std::function<void(Player&, Screen&)> prepare;
    long long headroom;
    std::function<void(Player&)> trigger;
};

// The view asks for 8K portrait frames: the renderer's frame (50 MB) and the converter's RGB
// frame (133 MB) come from FFmpeg and fit, and so does the first frame for the sink (133 MB, from
// Qt); the second cannot be had. A headroom from 200 MB to 1 GB measured the same.
const QSize huge(4320, 7680);
constexpr long long rgbaBytes = 4LL * 4320 * 7680;
constexpr long long yuvBytes = 3LL * 4320 * 7680 / 2;

const Case cases[] = {
    {"render", false, [](Player&, Screen&) {}, yuvBytes + rgbaBytes * 5 / 2,
     [](Player& player) { player.setOutputSize(huge); }},
    // Playing again opens a fresh sink on the audio thread, whose start takes its buffer (about
    // 4 MB on PulseAudio). A headroom up to 3 MB measured the same; 5 MB plays.
    {"audio", true,
     [](Player& player, Screen& screen) {
         player.play();
         spinUntil([&] { return player.isClockedByAudio() && screen.shown.size() > 3; }, 10s);
         player.pause();
         bool sought = false;
         player.seek(MediaTime::zero(), [&](bool) { sought = true; });
         spinUntil([&] { return sought; }, 10s);
         runPosted();
     },
     megabyte, [](Player& player) { player.play(); }},
};

// In the child: tells on stderr what the item ended with, and ends the process.
[[noreturn]] void runOutOfMemory(const Cut& cut, const Case& c)
{
    Player player(itemOf(cut));
    Screen screen(player);
    player.setOutputSize(QSize(270, 480));
    if (!spinUntil([&] { return player.currentItem()->status() == PlayerItem::Status::readyToPlay && !screen.shown.empty(); })) {
        std::cerr << "the player did not start\n";
        std::_Exit(2);
    }
    c.prepare(player, screen);
    limitMemory(c.headroom);
    c.trigger(player);
    const bool failed = spinUntil([&] { return player.currentItem()->status() == PlayerItem::Status::failed; }, 20s);
    limitMemory(std::nullopt);
    if (!failed) {
        std::cerr << "the item did not fail\n";
        std::_Exit(1);
    }
    std::cerr << "the item failed: " << player.currentItem()->error()->description() << "\n";
    std::_Exit(0);
}

class PlayerOutOfMemory : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(PlayerOutOfMemory, AStageThatRunsOutOfMemoryFailsTheItemAndTheProcessGoesOn)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer ends the process itself when an allocation fails";
#endif
    const Case& c = GetParam();
    if (c.needsSound && QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "no sound device to play on";
    // The child starts afresh: a forked one would lack the sound server's connection thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const Cut cut = makeCut(makePhoneVideo(dir / "source.mp4", 2), {{0.5, 1.5}});
    EXPECT_EXIT(runOutOfMemory(cut, c), testing::ExitedWithCode(0),
                "the item failed: The preview failed: std::bad_alloc\n");
}

INSTANTIATE_TEST_SUITE_P(Stages, PlayerOutOfMemory, ::testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
