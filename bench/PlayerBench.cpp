// Preview player figures, run by hand on a quiet machine (with a sound server for the A/V line):
//   start   from making the player to the first frame on screen, and to playback at the
//           pre-roll end after the preview's exact seek and pre-roll, for a 100-word cut;
//   play    10 s of a 30 fps 1080p cut at 270 × 480: frames late or dropped, how early frames
//           reach the sink (by their way to the screen);
//   resize  a window's corner dragged for a second while it plays: how far the clock fell behind
//           the wall clock, the longest wait for a frame and the longest jump in the frames'
//           times, frames late or dropped, and the longest break in the tone;
//   loop    resident memory across 20 passes of the preview's seek-back loop.

#include "BenchEnvironment.h"
#include "Fixtures.h"
#include "PlayerFixture.h"
#include "base/Format.h"
#include "base/ProcessEnd.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace korvani;
using namespace korvani::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The size used by every measurement here; resize starts from it and then changes it.
constexpr QSize previewSize(270, 480);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns a call that reports through a callback into a wait of at most 30 s. The callback's own
// result is dropped: it only matters that it came.
bool waitFor(const std::function<void(std::function<void(bool)>)>& request)
{
    // Shared with the callback, so one that arrives after the wait has given up still writes to
    // live memory.
    auto done = std::make_shared<bool>(false);
    request([done](bool) { *done = true; });
    return spinUntil([&] { return *done; }, 30s);
}

// Words start length + gap apart: with 1.0, 0.3 and 0.1 the second spans 1.4 to 1.7 s, and the
// hundredth 40.6 to 40.9 s.
std::vector<Word> words(int count, double from, double length, double gap)
{
    std::vector<Word> result;
    for (int i = 0; i < count; ++i)
        result.push_back({from + i * (length + gap), from + i * (length + gap) + length});
    return result;
}

void start(const std::filesystem::path& source)
{
    const Cut cut = makeCut(source, words(100, 1.0, 0.3, 0.1));
    std::vector<double> firstFrame, playing;
    for (int run = 0; run < 5; ++run) {
        // Taken before the player exists, so both figures include building it.
        const auto begin = Clock::now();
        Player player(itemOf(cut));
        Screen screen(player);
        player.setOutputSize(previewSize);
        // -1 means not seen yet, so each handler branch records only the first frame that fits.
        double first = -1, started = -1;
        QObject::connect(&screen.sink, &QVideoSink::videoFrameChanged, &screen.sink, [&](const QVideoFrame& frame) {
            if (first < 0)
                first = millisecondsSince(begin);
            // Frame times are in microseconds. The frame must lie beyond the pre-roll's end,
            // because one at that very time can come from the seek and doesn't prove that playback
            // moves.
            if (started < 0 && player.rate() == 1.0f && frame.startTime() > cut.preroll.seconds() * 1e6)
                started = millisecondsSince(begin);
        });
        // The preview's own order: status, exact seek to the pre-roll end, pre-roll, play.
        spinUntil([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; });
        waitFor([&](auto done) { player.seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), done); });
        waitFor([&](auto done) { player.preroll(1.0, done); });
        player.play();
        spinUntil([&] { return started >= 0; }, 10s);
        firstFrame.push_back(first);
        playing.push_back(started);
    }
    // Sorted separately, so index 2 of the five is the median and index 0 the best, and the two
    // medians may come from different runs.
    std::sort(firstFrame.begin(), firstFrame.end());
    std::sort(playing.begin(), playing.end());
    std::printf("start   100 words: first frame %s ms (median of 5, best %s), playing from the pre-roll end %s ms\n",
                formatDouble(std::round(firstFrame[2])).c_str(), formatDouble(std::round(firstFrame[0])).c_str(),
                formatDouble(std::round(playing[2])).c_str());
}

void play(const std::filesystem::path& source)
{
    const Cut cut = makeCut(source, {{1.0, 6.0}, {6.5, 12.0}});  // 10.75 s
    Player player(itemOf(cut));
    Screen screen(player);
    player.setOutputSize(previewSize);
    spinUntil([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; });
    waitFor([&](auto done) { player.seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), done); });
    waitFor([&](auto done) { player.preroll(1.0, done); });
    // Drops the frames shown by the seek and the pre-roll, so the offsets describe playback only.
    screen.shown.clear();
    const auto begin = Clock::now();
    player.play();
    // Ends by the player's own clock, so the wall time printed later tells whether the 10 s really
    // took 10 s. The stop lies half a second before the cut's end.
    spinUntil([&] { return player.currentTime().seconds() >= cut.preroll.seconds() + 10; }, 30s);
    const double wall = millisecondsSince(begin) / 1000;
    player.pause();

    const PlaybackStatistics stats = player.statistics();
    // Late and dropped frames are given as a share of these 300. Rounding 1000 × n / 300 and
    // dividing by 10 keeps one decimal: 3 late frames make 1 %.
    const double due = 10.0 * 30;
    std::vector<double> offsets;  // how early each frame reached the sink, ms
    // Positive when the frame's own time is ahead of the clock at the moment it arrives.
    for (const auto& s : screen.shown)
        offsets.push_back((s.time - s.clock) * 1000);
    std::sort(offsets.begin(), offsets.end());
    double mean = 0;
    for (double o : offsets)
        mean += o / double(offsets.size());
    std::printf("play    10 s at 270x480, %s: %ld frames shown in %s s, late %s %%, dropped %s %%\n",
                player.isClockedByAudio() ? "audio clock" : "system clock (no audio device)", stats.presented,
                formatDouble(std::round(wall * 1000) / 1000).c_str(),
                formatDouble(std::round(1000 * stats.late / due) / 10).c_str(),
                formatDouble(std::round(1000 * stats.dropped / due) / 10).c_str());
    // The percentiles are read from the sorted offsets by index: with 300 frames, entries 15 and
    // 285. The list must not be empty. The player's latency and largest offset are in seconds,
    // hence the 10000 for milliseconds with one decimal.
    std::printf("        frames at the sink ahead of the clock: mean %s ms, 5th %s ms, 95th %s ms (their way to the "
                "screen %s ms); at hand-over max %s ms off\n",
                formatDouble(std::round(mean * 10) / 10).c_str(),
                formatDouble(std::round(offsets[offsets.size() * 5 / 100] * 10) / 10).c_str(),
                formatDouble(std::round(offsets[offsets.size() * 95 / 100] * 10) / 10).c_str(),
                formatDouble(std::round(stats.displayLatency * 10000) / 10).c_str(),
                formatDouble(std::round(stats.maxOffset * 10000) / 10).c_str());
}

void resize(const std::filesystem::path& source)
{
    const Cut cut = makeCut(source, {{0.5, 5.5}});
    Monitor monitor;
    // Recording begins before the player is made, so the tone's start is caught. When it can't
    // start, the line says there is no sound device.
    const bool listening = monitor.start();
    Player player(itemOf(cut));
    Screen screen(player);
    player.setOutputSize(previewSize);
    std::vector<std::pair<double, double>> arrivals;  // (wall, frame time) in seconds
    QObject::connect(&screen.sink, &QVideoSink::videoFrameChanged, &screen.sink, [&](const QVideoFrame& frame) {
        arrivals.emplace_back(secondsSinceStart(), double(frame.startTime()) / 1e6);
    });
    spinUntil([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; });
    waitFor([&](auto done) { player.seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), done); });
    waitFor([&](auto done) { player.preroll(1.0, done); });
    player.play();
    // Lets playback get under way first, so the drag is measured against a running clock and not
    // its start.
    spinUntil([&] { return player.currentTime().seconds() >= 0.75; }, 10s);
    const double startedAt = secondsSinceStart();
    const double startedClock = player.currentTime().seconds();
    // Marks where the drag begins in arrivals. The comparison below starts one later, so each pair
    // it looks at lies after this point.
    const size_t firstArrival = arrivals.size();
    // 25 steps of 40 ms make the second of dragging, growing from 200×356 to 392×692.
    for (int step = 0; step < 25; ++step) {
        player.setOutputSize(QSize(200 + 8 * step, 356 + 14 * step));
        // The condition never holds, so this always spends the full 40 ms, during which frames can
        // still arrive.
        spinUntil([] { return false; }, 40ms);
    }
    const double resizedClock = player.currentTime().seconds();
    // Goes on for 0.6 s of playback after the last size, so delays that show up only afterwards
    // are counted too.
    spinUntil([&] { return player.currentTime().seconds() >= resizedClock + 0.6; }, 10s);
    // Wall time and clock are read one after the other over the same stretch. 1.65 s of wall time
    // against 1.60 s of playback would print as 0.05 s behind.
    const double wall = secondsSinceStart() - startedAt;
    const double advanced = player.currentTime().seconds() - startedClock;
    player.pause();
    monitor.stop();

    double longestWait = 0, longestJump = 0;
    for (size_t i = firstArrival + 1; i < arrivals.size(); ++i) {
        // The wait is the gap between arrivals on the wall clock, the jump the gap between the
        // frames' own times. A dropped frame shows in the jump even if the next one comes
        // promptly.
        longestWait = std::max(longestWait, arrivals[i].first - arrivals[i - 1].first);
        longestJump = std::max(longestJump, arrivals[i].second - arrivals[i - 1].second);
    }
    const PlaybackStatistics stats = player.statistics();
    std::printf("resize  25 sizes in 1 s while playing: clock %s s behind the wall's %s s, longest wait for a "
                "frame %s ms, longest jump %s ms, late %ld dropped %ld of %ld",
                formatDouble(std::round((wall - advanced) * 1000) / 1000).c_str(),
                formatDouble(std::round(wall * 1000) / 1000).c_str(),
                formatDouble(std::round(longestWait * 1000)).c_str(), formatDouble(std::round(longestJump * 1000)).c_str(),
                stats.late, stats.dropped, stats.presented);
    if (listening && player.isClockedByAudio()) {
        // The longest quiet stretch between the first and the last loud 10 ms of the tone.
        const std::vector<float>& heard = monitor.samples();
        const size_t window = Monitor::rate / 100;
        // first and lastLoud are numbers of 10 ms windows, with -1 while none was loud. quiet
        // counts the current run of quiet windows.
        long first = -1, lastLoud = -1, quiet = 0, longestQuiet = 0;
        for (size_t at = 0, n = 0; at + window <= heard.size(); at += window, ++n) {
            double energy = 0;
            for (size_t i = at; i < at + window; ++i)
                energy += double(heard[i]) * heard[i];
            // The root mean square of the window against a fixed threshold tells tone from
            // silence.
            if (std::sqrt(energy / double(window)) > 0.03) {
                if (first < 0)
                    first = long(n);
                // A quiet run counts only once a loud window ends it, so the silence after the
                // tone is ignored, just as first keeps out the silence before it. Loud, quiet,
                // quiet, loud gives 2 windows, printed as 20 ms.
                longestQuiet = std::max(longestQuiet, quiet);
                quiet = 0;
                lastLoud = long(n);
            } else if (first >= 0) {
                ++quiet;
            }
        }
        std::printf(", longest break in the tone %ld ms over %s s\n", longestQuiet * 10,
                    formatDouble(double(lastLoud - first + 1) / 100).c_str());
    } else {
        std::printf(", no sound device\n");
    }
}

void loop(const std::filesystem::path& source)
{
    const Cut cut = makeCut(source, {{1.0, 1.5}, {2.0, 2.5}});
    auto player = std::make_unique<Player>(itemOf(cut));
    // The player does nothing by itself at the end, which leaves the seek back to the handler
    // below.
    player->actionAtItemEnd = Player::ActionAtItemEnd::none;
    Screen screen(*player);
    player->setOutputSize(previewSize);
    auto resident = std::make_shared<std::vector<long>>();
    // Turns null when the player is destroyed, so a seek that completes after that doesn't call
    // play on it.
    QPointer<Player> guard(player.get());
    // Each pass records its memory first and only then seeks to the pre-roll's end and plays
    // again. cut is held by reference, which works because it is declared before the player and
    // outlives it.
    player->currentItem()->addDidPlayToEndHandler([guard, resident, &cut] {
        resident->push_back(residentKilobytes());
        guard->seek(cut.preroll, [guard](bool) {
            if (guard)
                guard->play();
        });
    });
    spinUntil([&] { return player->currentItem()->status() != PlayerItem::Status::unknown; });
    waitFor([&](auto done) { player->seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), done); });
    const auto begin = Clock::now();
    player->play();
    spinUntil([&] { return resident->size() >= 20; }, 120s);
    const double seconds = millisecondsSince(begin) / 1000;
    // Destroys the player here and gives pending work 100 ms, so it doesn't run into whatever
    // follows.
    player.reset();
    spinUntil([] { return false; }, 100ms);
    const double pass = cut.composition->duration().seconds() - cut.preroll.seconds();
    // The growth is counted from the fifth pass, so memory taken while the first passes warm up
    // isn't mistaken for a leak. The indexes need at least five recorded passes, or at() throws.
    std::printf("loop    20 passes of %s s in %s s: resident %ld kB after pass 1, %ld after 5, %ld after 20 (%+ld kB)\n",
                formatDouble(pass).c_str(), formatDouble(std::round(seconds * 100) / 100).c_str(), resident->at(0),
                resident->at(4), resident->back(), resident->back() - resident->at(4));
}

int run(int argc, char** argv)
{
    // Has to come before the application, which reads the platform variable as it is constructed.
    bench::useTestEnvironment();
    QGuiApplication app(argc, argv);
    TempDir dir;
    // One source serves all four measurements, so making it is in none of their times.
    const auto source = makePhoneVideo(dir / "source.mp4", 45);
    start(source);
    play(source);
    resize(source);
    loop(source);
    return 0;
}

} // namespace

// Ends as the program does, without the exit handlers where Qt's sound teardown can abort.
int main(int argc, char** argv)
{
    // run returns before the process is ended, so the application and the temporary folder, both
    // locals of run, are already destroyed by then.
    endProcess(run(argc, argv));
}
