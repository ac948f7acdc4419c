// Properties of the source file that decide what the export shows and plays: where each stream
// starts, the shape of its pixels and how many channels its sound has.

#include "CutFixture.h"
#include "Fixtures.h"
#include "UnusualMovies.h"
#include "media/model/Asset.h"
#include "media/export/ExportSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>

using namespace korvani;
using namespace korvani::test;

namespace {

float peakOf(const std::vector<float>& samples)
{
    const auto louder = [](float a, float b) { return std::abs(a) < std::abs(b); };
    return samples.empty() ? 0.0f : std::abs(*std::max_element(samples.begin(), samples.end(), louder));
}

} // namespace

// A word past the end that the late stream would have without its start time is cut with its
// picture and its sound, each at its place.
TEST(SourceTimeline, AWordInTheTailOfALateStreamIsCutInSync)
{
    TempDir dir;
    for (const bool lateSound : {true, false}) {
        SCOPED_TRACE(lateSound ? "late sound" : "late picture");
        const auto source = makeLateStreamMovie(dir.path(), lateSound, 0.98);
        const Cut cut = makeCut(source, {{4.2, 4.8}}, {90, 160});
        const auto output = dir / (lateSound ? "late-sound-cut.mp4" : "late-picture-cut.mp4");
        ASSERT_EQ(exportCut(cut, output)->status(), ExportSession::Status::completed);

        // The picture turns white at 4.3 s of the source: the sixth frame at 50 fps.
        const auto frames = greyFrames(output, 8, 8);
        ASSERT_EQ(frames.size(), 30u);
        for (size_t n = 0; n < frames.size(); ++n)
            EXPECT_EQ(frames[n][27] > 150, n >= 5) << "frame " << n << " luma " << int(frames[n][27]);

        // The beep plays from 4.5 to 4.7 s of the source: from 0.3 s on, sample-exactly.
        const auto samples = monoSamples(output, 44100);
        ASSERT_NEAR(double(samples.size()), 0.6 * 44100, 2048);
        size_t onset = 0;
        while (onset < samples.size() && std::abs(samples[onset]) < 0.05f)
            ++onset;
        EXPECT_NEAR(double(onset), 0.3 * 44100, 3);
        EXPECT_NEAR(peakOf({samples.begin() + 14000, samples.begin() + 21000}), 0.8f, 0.03f);
        EXPECT_LT(peakOf({samples.begin() + 22500, samples.end()}), 0.01f);
    }
}

// 4:3 pixels are laid out at the shape players show, so a circle stays a circle.
TEST(SourceShape, NonSquarePixelsAreShownAtTheirDisplayShape)
{
    TempDir dir;
    const Cut cut = makeCut(makeNonSquarePixelMovie(dir.path()), {{0.2, 0.8}});
    const auto output = dir / "circle.mp4";
    ASSERT_EQ(exportCut(cut, output)->status(), ExportSession::Status::completed);

    const int width = 1080, height = 1920;
    const auto rgb = rgbFrame(output, 0.1, width, height);
    ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
    const auto white = [&](int x, int y) { return rgb[(size_t(y) * width + x) * 3] > 128; };
    int across = 0, down = 0;
    for (int x = 0; x < width; ++x)
        across += white(x, height / 2);
    for (int y = 0; y < height; ++y)
        down += white(width / 2, y);
    // The 718 rows fill the 1920 of the frame: a radius of 150 becomes about 401.
    EXPECT_NEAR(down, 300.0 * height / 718, 8);
    EXPECT_NEAR(across, down, 8);
}

// Six channels mixed down to two stay within full scale: a loud tone on all of them is held
// under the limiter's ceiling without clipping, a quiet one keeps the standard downmix level
// (each side: front + 0.707 × centre + 0.707 × surround).
TEST(SourceSound, ASurroundDownmixStaysWithinFullScale)
{
    TempDir dir;
    const double standardGain = 1 + 2 * std::sqrt(0.5);
    const struct {
        double peak;
        double expected;
    } cases[] = {{0.708, 0.9}, {0.1, 0.1 * standardGain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        const Cut cut = makeCut(makeSurroundMovie(dir.path(), c.peak), {{0.2, 0.8}}, {90, 160});
        const auto output = dir / "stereo.mp4";
        ASSERT_EQ(exportCut(cut, output)->status(), ExportSession::Status::completed);
        const auto samples = monoSamples(output, 48000);
        ASSERT_GT(samples.size(), 20000u);
        EXPECT_NEAR(peakOf(samples), c.expected, 0.03 * c.expected + 0.005);
        EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) >= 0.999f; }), 0);
    }
}

// Files damaged at random (bytes overwritten in the index and in the media) are refused in the
// user's words: the file is damaged, with its name, never a system error's text that FFmpeg
// gave back for the broken data.
TEST(SourceDamage, DamagedFilesAreReportedAsDamaged)
{
    TempDir dir;
    const auto whole = makeVideo(dir / "whole.mp4", {.width = 160, .height = 90, .seconds = 2});
    const std::string bytes = bytesOf(whole);
    const size_t index = bytes.find("moov");
    ASSERT_NE(index, std::string::npos);
    const std::set<std::string> damaged{
        "is damaged or isn’t a supported video.",
        "is damaged or incomplete.",
        "ends before its stated length; it may be damaged or incomplete.",
        "has no picture that can be decoded.",
    };
    std::mt19937 random(19);
    std::map<std::string, int> refusals;
    int exported = 0;
    for (int n = 0; n < 120; ++n) {
        std::string mutated = bytes;
        for (int k = 0; k <= n % 6; ++k) {
            const size_t from = k % 2 ? index : 0;
            mutated[from + random() % (mutated.size() - from)] = char(random());
        }
        const std::string name = "mutant-" + std::to_string(n) + ".mp4";
        { std::ofstream(dir / name, std::ios::binary) << mutated; }
        std::string failure;
        try {
            probeSource(dir / name);
            const auto session = ExportSession::make(Asset::make(dir / name), ExportSession::presetHighestQuality);
            ASSERT_TRUE(session) << name;
            session->outputURL = dir / "out.mp4";
            session->outputFileType = ExportSession::fileTypeMPEG4;
            auto completions = std::make_shared<std::atomic<int>>(0);
            session->exportAsynchronously([completions] { ++*completions; });
            ASSERT_TRUE(waitForCompletion(*completions, std::chrono::seconds(60))) << name;
            if (session->status() == ExportSession::Status::completed)
                ++exported;
            else if (const auto error = session->error())
                failure = error->description();
            else
                failure = "no error";
        } catch (const Error& e) {
            failure = e.description();
        }
        if (failure.empty())
            continue;
        const std::string named = "The file “" + name + "” ";
        ++refusals[failure.starts_with(named) ? "“…” " + failure.substr(named.size()) : failure];
        EXPECT_TRUE(failure.starts_with(named) && damaged.count(failure.substr(named.size())) == 1) << failure;
    }
    for (const auto& [text, count] : refusals)
        std::printf("%3d × %s\n", count, text.c_str());
    std::printf("%d of 120 exported\n", exported);
}
