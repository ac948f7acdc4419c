#include "media/export/ExportSession.h"

#include "CutFixture.h"
#include "Fixtures.h"
#include "media/model/Asset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace korvani;
using namespace korvani::test;

namespace {

// Black picture with white flashes and silence with beeps, both starting at the same instants.
const double flashes[] = {1.2, 2.0, 2.8};

std::filesystem::path makeFlashes(const std::filesystem::path& file, bool variableRate)
{
    std::string picture = "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='";
    std::string sound = "aevalsrc='0.8*sin(2*PI*1000*t)*(";
    for (double f : flashes) {
        const std::string at = std::to_string(f);
        // The flash's first frame is the one at f exactly; between() would be fooled by rounding.
        picture += (f == flashes[0] ? "" : "+") + std::string("between(t,") + std::to_string(f - 0.01) + "," +
                   std::to_string(f + 0.09) + ")";
        sound += (f == flashes[0] ? "" : "+") + std::string("between(t,") + at + "," + std::to_string(f + 0.1) + ")";
    }
    picture += "'";
    sound += ")':s=44100:d=4";
    std::vector<std::string> args{"-f", "lavfi", "-i", "color=black:size=1920x1080:rate=30:duration=4",
                                  "-f", "lavfi", "-i", sound};
    // At a variable rate, drop every fourth frame but those that begin a flash.
    args.insert(args.end(), {"-vf", variableRate ? picture + ",select='not(eq(mod(n\\,4)\\,1))'" : picture});
    if (variableRate)
        args.insert(args.end(), {"-fps_mode", "vfr"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-b:a", "192k", file.string()});
    ffmpeg(args);
    return file;
}

// The flashes' words: each from 0.3 s before (0 for the first) to 0.1 s after its flash.
const std::vector<Word> flashWords = {{1.2, 1.5}, {1.9, 2.3}, {2.7, 3.1}};

double frameRateOf(const std::filesystem::path& file)
{
    const std::string r = probe(file, "stream=r_frame_rate", "v:0");
    const auto slash = r.find('/');
    return std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1));
}

std::vector<double> flashStarts(const std::vector<std::vector<uint8_t>>& frames, double frameDuration)
{
    std::vector<double> starts;
    bool lit = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        double sum = 0;
        for (uint8_t v : frames[i])
            sum += v;
        const bool bright = sum / frames[i].size() > 128;
        if (bright && !lit)
            starts.push_back(double(i) * frameDuration);
        lit = bright;
    }
    return starts;
}

std::vector<double> beepStarts(const std::vector<float>& samples, int rate)
{
    std::vector<double> starts;
    int quiet = rate;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.3f) {
            if (quiet > rate / 50)
                starts.push_back(double(i) / rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return starts;
}

float peak(const std::vector<float>& samples, double from, double to, int rate)
{
    float m = 0;
    for (auto i = size_t(std::max(0.0, from * rate)); i < std::min(samples.size(), size_t(to * rate)); ++i)
        m = std::max(m, std::abs(samples[i]));
    return m;
}

} // namespace

// The cut of a landscape source is a portrait H.264 High / AAC movie at the source's rate,
// from the first word to the end; picture and sound keep in step at constant and variable rate.
TEST(ExportSession, ExportsThePortraitCutInStep)
{
    TempDir dir;
    for (const bool variableRate : {false, true}) {
        SCOPED_TRACE(variableRate ? "variable frame rate" : "constant frame rate");
        const auto source = makeFlashes(dir / (variableRate ? "vfr.mp4" : "cfr.mp4"), variableRate);
        const Cut cut = makeCut(source, flashWords);
        const auto output = dir / "cut.mp4";
        const auto session = exportCut(cut, output);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->status(), ExportSession::Status::completed)
            << (session->error() ? session->error()->description() : "");
        EXPECT_FLOAT_EQ(session->progress(), 1.0f);

        EXPECT_EQ(probe(output, "stream=codec_name,profile,width,height", "v:0"), "h264\nHigh\n1080\n1920");
        EXPECT_EQ(probe(output, "stream=codec_name,channels", "a:0"), "aac\n2");
        const double rate = frameRateOf(output);
        const double nominal = std::stod(probe(source, "stream=avg_frame_rate", "v:0").substr(0, 2)) /
                               (variableRate ? 2 : 1);  // 45/2 at the variable rate, 30/1 at the constant one
        EXPECT_EQ(rate, std::round(variableRate ? 22.5 : 30.0)) << nominal;
        const double expected = cut.composition->duration().seconds() - cut.preroll.seconds();
        EXPECT_NEAR(std::stod(probe(output, "stream=duration", "v:0")), expected, 1 / rate);
        EXPECT_NEAR(std::stod(probe(output, "stream=duration", "a:0")), expected, 1 / rate);
        // The index is at the front.
        std::ifstream file(output, std::ios::binary);
        std::string head(64, '\0');
        file.read(head.data(), 64);
        EXPECT_LT(head.find("moov"), head.find("mdat") == std::string::npos ? 64 : head.find("mdat"));

        const auto flashesOut = flashStarts(greyFrames(output, 18, 32), 1 / rate);
        const auto beepsOut = beepStarts(monoSamples(output, 44100), 44100);
        ASSERT_EQ(flashesOut.size(), 3u);
        ASSERT_EQ(beepsOut.size(), 3u);
        // The file opens on the first word: its flash and beep, not the pre-roll's black.
        EXPECT_EQ(flashesOut[0], 0.0);
        EXPECT_LT(beepsOut[0], 0.005);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(flashesOut[i], beepsOut[i], 1 / rate) << "flash " << i;
    }
}

// A recording with a quarter-turn display matrix comes out upright: the mark in the stored
// top-left corner lands where ffmpeg's own display puts it.
TEST(ExportSession, TurnsAQuarterTurnRecordingUpright)
{
    TempDir dir;
    const auto stored = dir / "stored.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=gray:size=1920x1080:rate=30:duration=2", "-vf",
            "drawbox=x=0:y=0:w=240:h=240:color=red:t=fill", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
            "yuv420p", stored.string()});
    struct Case {
        std::string rotate;
        int markX, markY;  // in a 108 × 192 view of the output
    };
    // rotate=270 is how phones write a portrait recording (a quarter turn clockwise, ffprobe −90).
    const Case cases[] = {{"270", 104, 4}, {"90", 4, 188}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rotate=" + c.rotate);
        const auto source = dir / ("portrait" + c.rotate + ".mp4");
        ffmpeg({"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + c.rotate, source.string()});
        const Cut cut = makeCut(source, {{0.5, 1.5}});
        const auto output = dir / "upright.mp4";
        const auto session = exportCut(cut, output);
        ASSERT_EQ(session->status(), ExportSession::Status::completed);
        EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");

        const auto rgb = rgbFrame(output, 0.5, 108, 192);
        ASSERT_EQ(rgb.size(), size_t(108 * 192 * 3));
        const auto isRed = [&](int x, int y) {
            const uint8_t* p = &rgb[size_t(y * 108 + x) * 3];
            return p[0] > 180 && p[1] < 80 && p[2] < 80;
        };
        for (const int x : {4, 104})
            for (const int y : {4, 188})
                EXPECT_EQ(isRed(x, y), x == c.markX && y == c.markY) << "corner " << x << "," << y;
    }
}

// The output names the colour matrix the source's pixels are in: the one the source names, or
// for an untagged source the one players assume for its size.
TEST(ExportSession, NamesTheSourcesColourMatrix)
{
    TempDir dir;
    const std::vector<std::string> bt709{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
    struct Case {
        std::string size;
        std::vector<std::string> tag;
        std::string matrix;
    };
    const Case cases[] = {{"320x240", {}, "smpte170m"}, {"1280x720", {}, "bt709"}, {"320x240", bt709, "bt709"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size + " " + c.matrix);
        const auto source = dir / "ochre.mp4";
        std::vector<std::string> args{"-f", "lavfi", "-i", "color=0xE0A030:size=" + c.size + ":rate=30:duration=2",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), c.tag.begin(), c.tag.end());
        args.push_back(source.string());
        ffmpeg(args);
        const auto output = dir / "ochre-out.mp4";
        ASSERT_EQ(exportCut(makeCut(source, {{0.5, 1.5}}, {320, 240}), output)->status(),
                  ExportSession::Status::completed);
        EXPECT_EQ(probe(output, "stream=color_space", "v:0"), c.matrix);
    }
}

// At every cut point the sound dips to silence and is back 0.02 s later; the pre-roll's
// fade-in is not in the file; a silent source gives a file without sound.
TEST(ExportSession, FadesAtCutPointsOnly)
{
    TempDir dir;
    const auto source = makeVideo(dir / "tone.mp4", {.width = 320, .height = 240, .rate = "25", .seconds = 5});
    const Cut cut = makeCut(source, {{1.0, 1.6}, {2.0, 2.5}, {3.0, 3.7}});
    const auto output = dir / "cut.mp4";
    const auto session = exportCut(cut, output);
    ASSERT_EQ(session->status(), ExportSession::Status::completed);
    const auto samples = monoSamples(output, 44100);
    const float full = peak(samples, 0.2, 0.4, 44100);
    EXPECT_NEAR(full, 0.125, 0.02);                        // the tone's level
    EXPECT_GT(peak(samples, 0.005, 0.015, 44100), 0.8 * full);  // no fade-in at the start
    ASSERT_EQ(cut.cutPoints.size(), 2u);
    for (const MediaTime& point : cut.cutPoints) {
        const double t = (point - cut.preroll).seconds();
        SCOPED_TRACE(t);
        EXPECT_LT(peak(samples, t - 0.0005, t + 0.0005, 44100), 0.15 * full);
        EXPECT_GT(peak(samples, t + 0.02, t + 0.0235, 44100), 0.85 * full);
        EXPECT_GT(peak(samples, t - 0.0235, t - 0.02, 44100), 0.85 * full);
    }

    const auto silent = makeVideo(dir / "silent.mp4", {.width = 320, .height = 240, .seconds = 3, .audio = false});
    const auto quiet = dir / "quiet.mp4";
    ASSERT_EQ(exportCut(makeCut(silent, {{1.0, 2.0}}), quiet)->status(), ExportSession::Status::completed);
    EXPECT_EQ(probe(quiet, "stream=codec_type"), "video");
}

// Cancelling ends the export promptly as cancelled, leaves no file and no thread.
TEST(ExportSession, CancelsPromptly)
{
    TempDir dir;
    const auto source = makeVideo(dir / "long.mp4", {.width = 320, .height = 180, .seconds = 40});
    const Cut cut = makeCut(source, {{1.0, 39.0}});
    auto session = ExportSession::make(cut.composition, ExportSession::presetHighestQuality);
    ASSERT_TRUE(session);
    session->outputURL = dir / "partial.mp4";
    session->outputFileType = ExportSession::fileTypeMPEG4;
    session->videoComposition = cut.videoComposition;
    std::atomic<float> progress = 0;
    session->setProgressHandler([&](float p) { progress = p; });
    const int threadsBefore = threadCount();
    auto completions = std::make_shared<std::atomic<int>>(0);
    session->exportAsynchronously([completions] { ++*completions; });
    ASSERT_TRUE(spinUntil([&] { return progress > 0.02f; }, std::chrono::seconds(60)));
    // A stack dump tells the stages apart (the encoder's and decoders' threads take the name of
    // the stage that started them).
    const auto names = threadNames();
    EXPECT_TRUE(names.contains("export-write"));
    EXPECT_TRUE(names.contains("export-decode"));
    EXPECT_TRUE(names.contains("export-draw"));

    const auto cancelledAt = std::chrono::steady_clock::now();
    const double processorAtCancel = processCpuSeconds();
    std::thread([session] { session->cancelExport(); }).join();
    ASSERT_TRUE(waitForCompletion(*completions, std::chrono::seconds(60)));
    const auto took = std::chrono::steady_clock::now() - cancelledAt;
    // Within a frame or two: little processor time after the cancel, however long a busy machine
    // makes it on the wall clock, where the rest of the export would take minutes of it.
    const double processor = processCpuSeconds() - processorAtCancel;
    std::printf("cancelled in %lld ms, %.3f s of processor time\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), processor);
    EXPECT_LT(processor, 5.0);
    EXPECT_EQ(session->status(), ExportSession::Status::cancelled);
    EXPECT_FALSE(session->error());
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"long.mp4"});
    EXPECT_TRUE(spinUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(5)))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(*completions, 1);
}

// A source that is cut short or gone, or an output that cannot be created, makes the export
// fail with a description.
TEST(ExportSession, FailsOnBrokenSourcesAndOutputs)
{
    TempDir dir;
    const auto intact = makeVideo(dir / "intact.mp4", {.width = 320, .height = 240, .seconds = 6});
    std::filesystem::copy_file(intact, dir / "tone.mp4");
    const auto front = dir / "front.mp4";
    ffmpeg({"-i", intact.string(), "-c", "copy", "-movflags", "+faststart", front.string()});
    const Cut truncated = makeCut(front, {{1.0, 2.0}, {4.5, 5.5}});
    std::filesystem::resize_file(front, std::filesystem::file_size(front) / 2);
    const Cut deleted = makeCut(intact, {{1.0, 2.0}});
    std::filesystem::remove(intact);

    const Cut good = makeCut(dir / "tone.mp4", {{1.0, 2.0}});
    const std::pair<const Cut*, std::filesystem::path> cases[] = {
        {&truncated, dir / "out.mp4"}, {&deleted, dir / "out.mp4"}, {&good, dir / "missing" / "out.mp4"}};
    for (const auto& [cut, output] : cases) {
        const auto session = exportCut(*cut, output);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->status(), ExportSession::Status::failed);
        ASSERT_TRUE(session->error());
        EXPECT_FALSE(session->error()->description().empty());
        std::printf("%s\n", session->error()->description().c_str());
    }
}

// The audio preset writes the asset's sound alone as AAC in an .m4a; it has no session for a
// silent asset; file types name what each preset writes.
TEST(ExportSession, WritesTheAssetsSoundAsM4A)
{
    TempDir dir;
    const auto source = makeVideo(dir / "voice.mp4", {.width = 320, .height = 240, .seconds = 3});
    auto session = ExportSession::make(Asset::make(source), ExportSession::presetAppleM4A);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->supportedFileTypes(), std::vector<std::string>{"audio/mp4"});
    session->outputURL = dir / "voice.m4a";
    session->outputFileType = ExportSession::fileTypeAppleM4A;
    std::vector<float> seen;
    std::mutex mutex;
    session->setProgressHandler([&](float p) {
        std::lock_guard lock(mutex);
        seen.push_back(p);
    });
    auto completions = std::make_shared<std::atomic<int>>(0);
    session->exportAsynchronously([completions] { ++*completions; });
    ASSERT_TRUE(waitForCompletion(*completions, std::chrono::seconds(60)));
    ASSERT_EQ(session->status(), ExportSession::Status::completed);
    EXPECT_EQ(probe(dir / "voice.m4a", "stream=codec_type,codec_name"), "aac\naudio");
    EXPECT_NEAR(std::stod(probe(dir / "voice.m4a", "format=duration")), 3.0, 0.05);
    EXPECT_NEAR(peak(monoSamples(dir / "voice.m4a", 44100), 1, 2, 44100), 0.125, 0.02);
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), 1.0f);
    }

    const auto silent = makeVideo(dir / "silent.mp4", {.width = 320, .height = 240, .seconds = 1, .audio = false});
    EXPECT_FALSE(ExportSession::make(Asset::make(silent), ExportSession::presetAppleM4A));
    const auto video = ExportSession::make(Asset::make(silent), ExportSession::presetHighestQuality);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->supportedFileTypes(), (std::vector<std::string>{"video/mp4", "video/quicktime"}));
    EXPECT_FALSE(ExportSession::make(Asset::make(silent), "Passthrough"));
    // Without a video composition the picture keeps its own size and rate.
    video->outputURL = dir / "plain.mov";
    video->outputFileType = ExportSession::fileTypeQuickTime;
    auto done = std::make_shared<std::atomic<int>>(0);
    video->exportAsynchronously([done] { ++*done; });
    ASSERT_TRUE(waitForCompletion(*done, std::chrono::seconds(60)));
    ASSERT_EQ(video->status(), ExportSession::Status::completed);
    EXPECT_EQ(probe(dir / "plain.mov", "stream=codec_type,width,height,r_frame_rate"), "video\n320\n240\n30/1");
    EXPECT_EQ(probe(dir / "plain.mov", "format=format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
}
