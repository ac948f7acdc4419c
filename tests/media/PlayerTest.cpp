#include "media/playback/Player.h"

#include "Fixtures.h"
#include "PlayerFixture.h"
#include "base/MainThread.h"
#include "media/render/Renderer.h"

#include <gtest/gtest.h>

#include <QAudioSource>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace korvani;
using namespace korvani::test;
using namespace std::chrono_literals;

namespace {

constexpr QSize previewSize(270, 480);

// The calls a completion received, kept alive however long the player takes.
struct Calls {
    std::shared_ptr<std::vector<bool>> results = std::make_shared<std::vector<bool>>();
    std::function<void(bool)> completion() const
    {
        return [results = results](bool finished) { results->push_back(finished); };
    }
    size_t count() const { return results->size(); }
    bool finished() const { return results->size() == 1 && results->front(); }
};

// One source for the whole binary.
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        source_ = makePhoneVideo(*dir_ / "source.mp4", 6);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // A player at the preview's size, ready to play.
    static std::unique_ptr<Player> readyPlayer(const Cut& cut)
    {
        auto player = std::make_unique<Player>(itemOf(cut));
        player->setOutputSize(previewSize);
        EXPECT_TRUE(spinUntil([&] { return player->currentItem()->status() != PlayerItem::Status::unknown; }));
        EXPECT_EQ(player->currentItem()->status(), PlayerItem::Status::readyToPlay);
        return player;
    }

    static void seekExactly(Player& player, MediaTime to)
    {
        Calls seek;
        player.seek(to, MediaTime::zero(), MediaTime::zero(), seek.completion());
        ASSERT_TRUE(spinUntil([&] { return seek.count() > 0; }, 10s));
        EXPECT_TRUE(seek.finished());
    }

    // The preview's start: an exact seek to the pre-roll end, then a pre-roll.
    static void prerollAtStart(Player& player, const Cut& cut)
    {
        seekExactly(player, cut.preroll);
        Calls preroll;
        player.preroll(1.0, preroll.completion());
        ASSERT_TRUE(spinUntil([&] { return preroll.count() > 0; }, 10s));
        EXPECT_TRUE(preroll.finished());
    }

    // Waits for a pre-roll's completion: the player's stages have done what was asked before.
    static void roundTrip(Player& player)
    {
        Calls preroll;
        player.preroll(1.0, preroll.completion());
        ASSERT_TRUE(spinUntil([&] { return preroll.count() > 0; }, 10s));
        runPosted();
    }

    static TempDir* dir_;
    static std::filesystem::path source_;
};

TempDir* PlayerTest::dir_ = nullptr;
std::filesystem::path PlayerTest::source_;

// Luma of a frame, box-averaged down by `factor` in both directions.
std::vector<double> luma(const uint8_t* data, int stride, int width, int height, int factor)
{
    std::vector<double> out;
    for (int y = 0; y + factor <= height; y += factor)
        for (int x = 0; x + factor <= width; x += factor) {
            double sum = 0;
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i)
                    sum += data[ptrdiff_t(y + j) * stride + x + i];
            out.push_back(sum / (factor * factor));
        }
    return out;
}

// Luma of an RGBA frame handed to the sink, in the limited-range BT.709 of the export's frames.
std::vector<double> luma(QVideoFrame frame)
{
    EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_RGBA8888);
    EXPECT_TRUE(frame.map(QVideoFrame::ReadOnly));
    std::vector<double> out;
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* row = frame.bits(0) + ptrdiff_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < frame.width(); ++x) {
            const uchar* p = row + 4 * x;
            out.push_back(16 + (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) * 219 / 255);
        }
    }
    frame.unmap();
    return out;
}

// The export's picture at `t`, scaled down to the preview's size.
std::vector<double> exportedLuma(const Cut& cut, const MediaTime& t)
{
    VideoRenderer renderer(cut.composition, cut.videoComposition, {1080, 1920});
    const ff::Frame frame = renderer.render(t);
    return luma(frame->data[0], frame->linesize[0], frame->width, frame->height, 1080 / previewSize.width());
}

bool anyPlayerThread()
{
    const auto names = threadNames();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("player-"); });
}

double meanDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / double(std::max<size_t>(1, a.size()));
}

} // namespace

TEST_F(PlayerTest, StatusStartsUnknownAndTurnsReadyOnTheMainThreadOnce)
{
    const Cut cut = makeCut(source_, {{1.0, 1.6}, {2.0, 2.4}});
    auto item = itemOf(cut);
    std::vector<PlayerItem::Status> seen;
    bool offMainThread = false;
    auto observation = item->observeStatus([&](PlayerItem::Status status) {
        seen.push_back(status);
        offMainThread = offMainThread || !isMainThread();
    });
    ASSERT_EQ(seen, std::vector{PlayerItem::Status::unknown});  // delivered during the registration

    Player player(item);
    EXPECT_FALSE(player.currentTime().isValid());
    EXPECT_TRUE(std::isnan(player.currentTime().seconds()));
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), PlayerItem::Status::readyToPlay);
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());

    // A late observer hears the known status at once; a dropped one hears nothing more.
    std::vector<PlayerItem::Status> late;
    auto lateObservation = item->observeStatus([&](PlayerItem::Status status) { late.push_back(status); });
    EXPECT_EQ(late, std::vector{PlayerItem::Status::readyToPlay});
    observation.reset();
    item->setStatus(PlayerItem::Status::failed);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(late.back(), PlayerItem::Status::failed);
}

TEST_F(PlayerTest, ExactSeekToThePrerollEndShowsTheFirstWordsFirstFrame)
{
    const Cut cut = makeCut(source_, {{2.0, 2.5}, {3.1, 3.6}});
    ASSERT_EQ(cut.preroll, MediaTime(150, 600));
    auto player = readyPlayer(cut);
    Screen screen(*player);
    seekExactly(*player, cut.preroll);

    ASSERT_TRUE(spinUntil([&] { return !screen.shown.empty() && screen.shown.back().time == 0.25; }, 5s));
    EXPECT_EQ(player->currentTime(), cut.preroll);
    EXPECT_EQ(screen.last.size(), previewSize);
    const auto shown = luma(screen.last);
    const double same = meanDifference(shown, exportedLuma(cut, cut.preroll));
    const double prerollEnd = meanDifference(shown, exportedLuma(cut, cut.preroll - MediaTime(1, 30)));
    EXPECT_LT(same, 4.0);
    EXPECT_GT(prerollEnd, 2 * same);  // not the last frame of the pre-roll
}

// How far behind real time the frames come is bench_player's "play" line; here, what a busy
// machine cannot change: the frames shown are the export's, in order, none from before the seek.
TEST_F(PlayerTest, PlaysTheExportsPicturesInOrder)
{
    const Cut cut = makeCut(source_, {{0.5, 2.0}, {2.5, 5.5}});  // 4.75 s
    auto player = readyPlayer(cut);
    Screen screen(*player);
    prerollAtStart(*player, cut);

    screen.shown.clear();
    player->play();
    EXPECT_EQ(player->rate(), 1.0f);
    const double playFor = 4.0;
    std::vector<std::pair<double, QVideoFrame>> samples;  // frames kept for the picture check
    ASSERT_TRUE(spinUntil([&] {
        if (!screen.shown.empty() && (samples.empty() || screen.shown.back().time - samples.back().first > 1.0))
            samples.emplace_back(screen.shown.back().time, screen.last);
        return player->currentTime().seconds() >= cut.preroll.seconds() + playFor;
    }, 60s));
    player->pause();

    ASSERT_FALSE(screen.shown.empty());
    for (size_t i = 0; i < screen.shown.size(); ++i) {
        const auto& s = screen.shown[i];
        EXPECT_GE(s.time, cut.preroll.seconds()) << "a frame from before the seek";
        EXPECT_EQ(s.size, previewSize);
        if (i > 0) {
            EXPECT_GT(s.time, screen.shown[i - 1].time);
        }
    }
    // The pictures are the export's pictures at the same times.
    ASSERT_GE(samples.size(), 3u);
    for (const auto& [time, frame] : samples) {
        SCOPED_TRACE("t=" + std::to_string(time));
        EXPECT_LT(meanDifference(luma(frame), exportedLuma(cut, MediaTime::fromSeconds(time, 600000))), 4.0);
    }
}

TEST_F(PlayerTest, CurrentTimeRunsOnlyWhilePlaying)
{
    const Cut cut = makeCut(source_, {{1.0, 3.0}});
    auto player = readyPlayer(cut);
    player->play();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime().seconds() > 0.3; }, 5s));
    const MediaTime running = player->currentTime();
    EXPECT_TRUE(spinUntil([&] { return player->currentTime() > running; }, 5s));

    player->pause();
    EXPECT_EQ(player->rate(), 0.0f);
    const MediaTime paused = player->currentTime();
    // A pre-roll goes through the render and present stages and back: a clock still running
    // would have moved on by its completion.
    roundTrip(*player);
    EXPECT_EQ(player->currentTime(), paused);

    player->play();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime() > paused; }, 5s));
    // It goes on from where it stood, not from where the wall clock would have put it.
    EXPECT_LT(player->currentTime().seconds(), paused.seconds() + 0.25);
}

// The preview's loop: at the end, seek back to the pre-roll end and play, pass after pass.
TEST_F(PlayerTest, LoopsFromThePrerollEndWithoutGrowingMemory)
{
    const Cut cut = makeCut(source_, {{1.0, 1.1}, {2.0, 2.1}});  // 0.45 s
    auto player = readyPlayer(cut);
    player->actionAtItemEnd = Player::ActionAtItemEnd::none;
    Screen screen(*player);
    // Completions may come after the player is gone: they reach it through a guard.
    struct Passes {
        int ends = 0;
        std::vector<double> starts;  // the first frame shown after each loop's seek
        std::vector<long> resident;
    };
    auto passes = std::make_shared<Passes>();
    QPointer<Player> guard(player.get());
    player->currentItem()->addDidPlayToEndHandler([&, passes, guard] {
        ++passes->ends;
        EXPECT_TRUE(isMainThread());
        EXPECT_EQ(guard->currentTime(), cut.composition->duration());
        EXPECT_EQ(guard->rate(), 1.0f);  // no action at the end
        passes->resident.push_back(residentKilobytes());
        const size_t shownBefore = screen.shown.size();
        guard->seek(cut.preroll, [&screen, passes, guard, shownBefore](bool finished) {
            if (!guard)
                return;
            if (finished && screen.shown.size() > shownBefore)
                passes->starts.push_back(screen.shown[shownBefore].time);
            guard->play();
        });
    });
    seekExactly(*player, cut.preroll);
    player->play();
    ASSERT_TRUE(spinUntil([&] { return passes->ends >= 20; }, 40s)) << passes->ends << " passes";
    player->pause();

    ASSERT_GE(passes->starts.size(), 19u);
    for (double start : passes->starts)
        EXPECT_DOUBLE_EQ(start, 0.25);
    const long growth = passes->resident.back() - passes->resident[4];
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in its quarantine, so resident memory grows there
    // without a leak; its leak checker watches that build instead.
    EXPECT_LT(growth, 8 * 1024) << "resident memory grew by " << growth << " kB over 15 loops";
#endif
    RecordProperty("loopResidentGrowthKB", std::to_string(growth));
}

// The preview's loop on a short cut, as the workflow drives it: at each end a plain seek to the
// pre-roll end and play() once it lands. The picture and the tone go on across every loop point
// with no frozen picture or silence much longer than a frame, and every frame of each pass is
// shown in order.
TEST_F(PlayerTest, LoopsWithoutAGapInPictureOrSound)
{
    const Cut cut = makeCut(source_, {{1.0, 1.3}, {2.0, 2.3}});  // 0.85 s
    auto player = readyPlayer(cut);
    player->actionAtItemEnd = Player::ActionAtItemEnd::none;
    struct Arrival {
        double at;
        double time;
    };
    std::vector<Arrival> arrivals;
    QVideoSink sink;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame& frame) {
        arrivals.push_back({secondsSinceStart(), double(frame.startTime()) / 1e6});
    });
    player->setVideoSink(&sink);
    Monitor monitor;
    const bool hearing = player->isClockedByAudio() && monitor.start();
    int ends = 0;
    std::vector<double> loopsAt;
    QPointer<Player> guard(player.get());
    player->currentItem()->addDidPlayToEndHandler([&, guard] {
        ++ends;
        loopsAt.push_back(secondsSinceStart());
        guard->seek(cut.preroll, [guard](bool) {
            if (guard)
                guard->play();
        });
    });
    seekExactly(*player, cut.preroll);
    player->play();
    ASSERT_TRUE(spinUntil([&] { return ends >= 8; }, 40s)) << ends << " passes";
    player->pause();
    monitor.stop();

    const double frame = cut.videoComposition.frameDuration.seconds();
    double longestStill = 0;
    int passStarts = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const bool loop = arrivals[i].time < arrivals[i - 1].time;
        if (loop) {
            ++passStarts;
            EXPECT_DOUBLE_EQ(arrivals[i].time, cut.preroll.seconds()) << "each pass starts at the pre-roll end";
            longestStill = std::max(longestStill, arrivals[i].at - arrivals[i - 1].at);
        } else if (passStarts > 0) {
            // A frame the machine made late may be dropped; the rest come in order, on the frame grid.
            const double step = arrivals[i].time - arrivals[i - 1].time;
            EXPECT_GT(step, frame / 2) << "frames in order";
            EXPECT_NEAR(step / frame, std::round(step / frame), 1e-3) << "on the frame grid";
        }
    }
    EXPECT_GE(passStarts, 7);
    // The last frame of a pass stays one frame; what more it stays is the gap.
    EXPECT_LT(longestStill - frame, 0.25) << "the picture stood still for " << longestStill << " s at a loop";
    RecordProperty("loopPictureGapMs", std::to_string(int(std::lround((longestStill - frame) * 1000))));

    if (hearing) {
        // Silence leaving the device between the first and the last loop point.
        size_t run = 0, longest = 0;
        for (size_t i = 0; i < monitor.samples().size(); ++i) {
            const double t = monitor.timeOf(i);
            if (t < loopsAt.front() - 0.5 || t > loopsAt.back())
                continue;
            run = std::abs(monitor.samples()[i]) < 1e-3f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const double silence = double(longest) / Monitor::rate;
        EXPECT_LT(silence, 0.25) << "the sound stopped for " << silence << " s at a loop";
        RecordProperty("loopSilenceMs", std::to_string(int(std::lround(silence * 1000))));
    }
}

// Several previews looping on one sound server at once, as on a busy machine: each pass's sound
// runs out and its stream is closed or kept as the next pass starts, while the server answers
// the other players' streams. The process lives through every loop and every teardown.
TEST_F(PlayerTest, SeveralPlayersLoopingAtOnceOutliveEveryClosedStream)
{
    const Cut cut = makeCut(source_, {{1.0, 1.1}, {2.0, 2.1}});  // 0.45 s
    struct Looping {
        std::unique_ptr<Player> player;
        std::shared_ptr<int> ends = std::make_shared<int>(0);
    };
    std::vector<Looping> players(12);
    for (Looping& looping : players) {
        looping.player = readyPlayer(cut);
        looping.player->actionAtItemEnd = Player::ActionAtItemEnd::none;
        QPointer<Player> guard(looping.player.get());
        looping.player->currentItem()->addDidPlayToEndHandler([guard, ends = looping.ends, preroll = cut.preroll] {
            ++*ends;
            guard->seek(preroll, [guard](bool) {
                if (guard)
                    guard->play();
            });
        });
        seekExactly(*looping.player, cut.preroll);
    }
    for (Looping& looping : players)
        looping.player->play();
    const auto allLooped = [&](int passes) {
        return std::all_of(players.begin(), players.end(), [&](const Looping& l) { return *l.ends >= passes; });
    };
    ASSERT_TRUE(spinUntil([&] { return allLooped(20); }, 90s));
    // Half are paused first, half torn down while they play.
    for (size_t i = 0; i < players.size(); i += 2)
        players[i].player->pause();
    players.clear();
    runPosted();
}

// What the device played, heard on its monitor: the tone lasts as long as the clock ran,
// so pausing cut it off at once instead of letting the queued sound drain.
TEST_F(PlayerTest, PauseSilencesTheSoundAtOnce)
{
    QAudioDevice monitor;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        if (input.description().contains("Monitor of"))
            monitor = input;
    if (QMediaDevices::defaultAudioOutput().isNull() || monitor.isNull())
        GTEST_SKIP() << "no sound server with a monitor to listen on";
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    QAudioSource recorder(monitor, format);
    std::vector<float> heard;
    QIODevice* input = recorder.start();
    ASSERT_TRUE(input);
    const auto listen = [&] {
        const QByteArray bytes = input->readAll();
        const auto* samples = reinterpret_cast<const float*>(bytes.constData());
        heard.insert(heard.end(), samples, samples + bytes.size() / sizeof(float));
    };
    QObject::connect(input, &QIODevice::readyRead, input, listen);

    const Cut cut = makeCut(source_, {{1.0, 3.0}});
    auto player = readyPlayer(cut);
    ASSERT_TRUE(player->isClockedByAudio());
    seekExactly(*player, cut.preroll);
    // The monitor is heard before the tone starts.
    ASSERT_TRUE(spinUntil([&] { return heard.size() >= 4800; }, 5s));
    player->play();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime().seconds() >= cut.preroll.seconds() + 0.8; }, 5s));
    player->pause();
    const double played = player->currentTime().seconds() - cut.preroll.seconds();
    // Well over the device's buffer is heard after the pause.
    const size_t heardAtPause = heard.size();
    ASSERT_TRUE(spinUntil([&] {
        listen();
        return heard.size() >= heardAtPause + 28800;
    }, 10s));
    recorder.stop();

    const size_t window = 480;  // 10 ms
    size_t loud = 0, lastLoud = 0;
    for (size_t at = 0; at + window <= heard.size(); at += window) {
        double energy = 0;
        for (size_t i = at; i < at + window; ++i)
            energy += double(heard[i]) * heard[i];
        if (std::sqrt(energy / window) > 0.03) {
            ++loud;
            lastLoud = at + window;
        }
    }
    EXPECT_NEAR(loud * 0.01, played, 0.06) << "the tone played " << loud * 0.01 << " s for " << played << " s";
    EXPECT_GT(double(heard.size() - lastLoud) / 48000, 0.4);  // silent from the pause on
}

TEST_F(PlayerTest, PausesAtTheEndWhenAskedTo)
{
    const Cut cut = makeCut(source_, {{1.0, 1.3}});
    auto player = readyPlayer(cut);
    int ends = 0;
    player->currentItem()->addDidPlayToEndHandler([&] { ++ends; });
    player->play();
    ASSERT_TRUE(spinUntil([&] { return ends == 1; }, 5s));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->currentTime(), cut.composition->duration());
    roundTrip(*player);
    EXPECT_EQ(ends, 1);
}

// A later seek supersedes an earlier one; a seek supersedes a pre-roll.
TEST_F(PlayerTest, EveryRequestCompletesOnceOnTheMainThread)
{
    const Cut cut = makeCut(source_, {{1.0, 2.0}});
    auto player = readyPlayer(cut);
    Calls first, second, preroll, last;
    bool offMain = false;
    auto checked = [&](const Calls& calls) {
        return [&offMain, c = calls.completion()](bool finished) {
            offMain = offMain || !isMainThread();
            c(finished);
        };
    };
    player->seek(MediaTime(1, 2), checked(first));
    player->preroll(1.0, checked(preroll));
    player->seek(MediaTime(3, 4), checked(second));
    EXPECT_EQ(first.count() + second.count() + preroll.count(), 0u);  // never from inside the call
    ASSERT_TRUE(spinUntil([&] { return second.count() > 0; }, 5s));
    player->preroll(1.0, checked(last));
    ASSERT_TRUE(spinUntil([&] { return last.count() > 0; }, 5s));
    roundTrip(*player);
    EXPECT_EQ(*first.results, std::vector{false});
    EXPECT_EQ(*preroll.results, std::vector{false});
    EXPECT_EQ(*second.results, std::vector{true});
    EXPECT_EQ(*last.results, std::vector{true});
    EXPECT_FALSE(offMain);
    EXPECT_EQ(player->currentTime(), MediaTime(3, 4));
}

TEST_F(PlayerTest, ABrokenSourceFailsTheItemAndStillCompletesEveryRequest)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakFile;
    };
    const Case cases[] = {
        {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
        {"truncated", [](const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = *dir_ / (std::string(c.name) + ".mp4");
        std::filesystem::copy_file(source_, file, std::filesystem::copy_options::overwrite_existing);
        const Cut cut = makeCut(file, {{1.0, 2.0}});
        c.breakFile(file);

        Player player(itemOf(cut));
        Calls seek, preroll;
        player.seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), seek.completion());
        player.preroll(1.0, preroll.completion());
        player.play();
        ASSERT_TRUE(spinUntil([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; }));
        EXPECT_EQ(player.currentItem()->status(), PlayerItem::Status::failed);
        EXPECT_TRUE(player.currentItem()->error().has_value());
        ASSERT_TRUE(spinUntil([&] { return seek.count() > 0 && preroll.count() > 0; }, 5s));

        Calls late;
        player.seek(MediaTime::zero(), late.completion());
        ASSERT_TRUE(spinUntil([&] { return late.count() > 0; }, 5s));
        runPosted();
        EXPECT_EQ(*seek.results, std::vector{false});
        EXPECT_EQ(*preroll.results, std::vector{false});
        EXPECT_EQ(*late.results, std::vector{false});
        EXPECT_FALSE(player.currentTime().isValid());
    }
}

TEST_F(PlayerTest, TearingDownLeavesNoThreadAndCompletesWhatWasAsked)
{
    const Cut cut = makeCut(source_, {{1.0, 3.0}});
    enum class Moment { playing, seeking, prerolling, opening };
    for (Moment moment : {Moment::playing, Moment::seeking, Moment::prerolling, Moment::opening}) {
        SCOPED_TRACE(int(moment));
        // The threads of earlier cases have ended.
        ASSERT_TRUE(spinUntil([] { return !anyPlayerThread(); }, 5s)) << threadCount() << " threads";
        const int threadsBefore = threadCount();
        Calls request;
        {
            auto player = std::make_unique<Player>(itemOf(cut));
            player->setOutputSize(previewSize);
            if (moment != Moment::opening) {
                ASSERT_TRUE(spinUntil([&] { return player->currentItem()->status() == PlayerItem::Status::readyToPlay; }));
            }
            switch (moment) {
            case Moment::playing: {
                player->play();
                // A stack dump tells the stages apart.
                const bool withSound = !QMediaDevices::defaultAudioOutput().isNull();
                EXPECT_TRUE(spinUntil([&] {
                    const auto names = threadNames();
                    return names.contains("player-render") && names.contains("player-present") &&
                           names.contains("player-audio") == withSound;
                }, 5s)) << "named: " << testing::PrintToString(threadNames());
                break;
            }
            case Moment::seeking:
                player->play();
                player->seek(MediaTime(2, 1), MediaTime::zero(), MediaTime::zero(), request.completion());
                break;
            case Moment::prerolling:
                player->seek(MediaTime(1, 1), request.completion());
                player->preroll(1.0, request.completion());
                break;
            case Moment::opening:
                QCoreApplication::processEvents();
                player->seek(MediaTime(1, 1), request.completion());
                break;
            }
        }
        EXPECT_TRUE(spinUntil([&] { return threadCount() <= threadsBefore; }, 2s))
            << threadCount() << " threads, " << threadsBefore << " before";
        runPosted();
        for (bool finished : *request.results)
            EXPECT_FALSE(finished);
        if (moment != Moment::playing) {
            EXPECT_GE(request.count(), 1u);
        }
    }
}

TEST_F(PlayerTest, RendersAtTheSizeTheViewShows)
{
    const Cut cut = makeCut(source_, {{1.0, 2.0}});
    auto player = std::make_unique<Player>(itemOf(cut));
    Screen screen(*player);
    ASSERT_TRUE(spinUntil([&] { return !screen.shown.empty(); }));
    EXPECT_EQ(screen.shown.back().size, QSize(1080, 1920));  // the render size until told

    // A standing picture is drawn again at once at the new size, at the same time.
    player->setOutputSize(QSize(181, 321));
    ASSERT_TRUE(spinUntil([&] { return screen.shown.back().size != QSize(1080, 1920); }, 5s));
    EXPECT_EQ(screen.shown.back().size, QSize(182, 322));
    EXPECT_EQ(screen.shown.back().time, 0.0);

    // A new sink gets the picture on screen straight away.
    QVideoSink other;
    player->setVideoSink(&other);
    EXPECT_EQ(other.videoSize(), QSize(182, 322));
    player->setVideoSink(&screen.sink);

    // A size asked for while playing, then a pause before the frames already made at the old
    // size have been shown: the picture that stands still is drawn at the new size.
    player->play();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime().seconds() >= 0.2; }, 10s));
    player->setOutputSize(QSize(240, 426));
    player->pause();
    const double pausedAt = player->currentTime().seconds();
    ASSERT_TRUE(spinUntil([&] { return screen.shown.back().size == QSize(240, 426); }, 5s))
        << "still " << screen.shown.back().size.width() << " × " << screen.shown.back().size.height();
    EXPECT_NEAR(screen.shown.back().time, pausedAt, 1.0 / 30 + 1e-6);
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), pausedAt);
    player.reset();
}

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Plays until the clock reaches `until`, sampling it on the way.
std::vector<ClockSample> playUntil(Player& player, double until)
{
    std::vector<ClockSample> samples;
    player.play();
    spinUntil([&] {
        samples.push_back({secondsSinceStart(), player.currentTime().seconds()});
        return samples.back().clock >= until;
    }, 20s);
    player.pause();
    return samples;
}

} // namespace

// What is seen and heard meets the player's time: the clock leaves out the sound the device
// still holds, and each frame is handed over early by its way to the screen (the hop to the
// main thread and the wait for the window's next swap). The end-to-end figure is the sync
// benchmark's; this guards the mechanism.
TEST_F(PlayerTest, PictureAndSoundMeetTheClock)
{
    const auto file = makeFlashes(*dir_ / "flashes.mov", 5);
    const Cut cut = makeCut(file, {{1.0, 4.8}});  // beeps at 0.75, 1.75 and 2.75 s
    Monitor monitor;
    const bool listening = monitor.start();
    auto player = readyPlayer(cut);
    Screen screen(*player);
    seekExactly(*player, cut.preroll);
    const std::vector<ClockSample> clock = playUntil(*player, 3.0);
    monitor.stop();

    const double way = player->statistics().displayLatency;
    EXPECT_GE(way, 1.0 / 240);
    EXPECT_LT(way, 0.2);
    std::vector<double> early;  // how far ahead of the clock each frame reached the sink
    for (const auto& s : screen.shown)
        if (s.time > cut.preroll.seconds())
            early.push_back(s.time - s.clock);
    ASSERT_GE(early.size(), 60u);
    EXPECT_GT(median(early), way / 3) << "the way to the screen is " << way << " s";
    EXPECT_LT(median(early), way + 0.07);

    if (!listening || !player->isClockedByAudio())
        return;  // silent: the system clock is the time
    const std::vector<double> heard = monitor.onsets();
    int compared = 0;
    for (const double beep : {0.75, 1.75, 2.75}) {
        const auto due = clockReached(clock, beep);
        ASSERT_TRUE(due.has_value()) << beep;
        const auto onset = std::find_if(heard.begin(), heard.end(), [&](double h) { return std::abs(h - *due) < 0.5; });
        ASSERT_NE(onset, heard.end()) << "no beep heard near " << beep << " s";
        EXPECT_NEAR(*onset, *due, 0.06) << "the beep of " << beep << " s left the device "
                                         << (*onset - *due) * 1000 << " ms after the clock showed it";
        ++compared;
    }
    EXPECT_EQ(compared, 3);
}

// A window being resized while the preview plays: the sources stay open where they are, so
// the time runs on without a seek, the sound goes on, and the pictures take the new size once
// the frames already made for the screen have been shown. That it runs on without a stall is
// bench_player's "resize" line.
TEST_F(PlayerTest, ResizingWhilePlayingKeepsTimeAndSound)
{
    const Cut cut = makeCut(source_, {{0.5, 5.5}});
    Monitor monitor;
    const bool listening = monitor.start();
    auto player = readyPlayer(cut);
    Screen screen(*player);
    prerollAtStart(*player, cut);
    screen.shown.clear();

    struct Arrival {
        double time;
        QSize size;
    };
    std::vector<Arrival> arrivals;
    QObject::connect(&screen.sink, &QVideoSink::videoFrameChanged, &screen.sink, [&](const QVideoFrame& frame) {
        arrivals.push_back({double(frame.startTime()) / 1e6, frame.size()});
    });
    player->play();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime().seconds() >= 0.75; }, 10s));
    const double startedClock = player->currentTime().seconds();
    // A drag of the window's corner: a new size every 40 ms of playing for a second.
    QSize last;
    for (int step = 0; step < 25; ++step) {
        last = QSize(200 + 8 * step, 356 + 14 * step);
        player->setOutputSize(last);
        const double sizedAt = player->currentTime().seconds();
        spinUntil([&] { return player->currentTime().seconds() >= sizedAt + 0.04; }, 5s);
    }
    const size_t lastResize = arrivals.size();
    const double resizedAt = secondsSinceStart();
    const double resizedClock = player->currentTime().seconds();
    ASSERT_TRUE(spinUntil([&] { return player->currentTime().seconds() >= resizedClock + 0.6; }, 10s));
    player->pause();
    monitor.stop();

    // The time ran on through the drag: every frame later than the one before it.
    ASSERT_GT(arrivals.size(), lastResize);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GT(arrivals[i].time, arrivals[i - 1].time);
    EXPECT_GT(player->currentTime().seconds(), startedClock + 0.6);
    const auto resized = std::find_if(arrivals.begin() + long(lastResize), arrivals.end(),
                                      [&](const Arrival& a) { return a.size == last; });
    ASSERT_NE(resized, arrivals.end()) << "no frame at the last size " << last.width() << "×" << last.height();
    EXPECT_LE(resized - (arrivals.begin() + long(lastResize)), 8) << "frames of the old sizes still shown";

    if (!listening || !player->isClockedByAudio())
        return;
    // The tone still sounds once the drag is over. Whether it went on without a break is
    // bench_player's "resize" line, which a busy machine may spoil.
    const std::vector<float>& heard = monitor.samples();
    const size_t window = Monitor::rate / 100;  // 10 ms
    bool loudAfter = false;
    for (size_t at = 0; at + window <= heard.size(); at += window) {
        double energy = 0;
        for (size_t i = at; i < at + window; ++i)
            energy += double(heard[i]) * heard[i];
        loudAfter = loudAfter || (monitor.timeOf(at) > resizedAt && std::sqrt(energy / double(window)) > 0.03);
    }
    EXPECT_TRUE(loudAfter) << "no sound after the drag";
}
