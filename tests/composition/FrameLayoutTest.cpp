/*
 * Checks how a source picture is fitted into the 1080 by 1920 frame and how its frame rate becomes
 * a frame duration. Two tests build real files and compare the composition as well as the printed
 * lines, while the last calls the layout step through the test peer. The fit fills the frame at
 * the larger of the two possible scales and centres what sticks out.
 */
#include "VideoEditorTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace korvani;
using namespace korvani::test;

namespace {

// The result refers into the given composition, which must outlive it. at() throws when a list is
// empty, where an index would read past the end after the failed expectation.
const VideoCompositionLayerInstruction& onlyLayer(const VideoComposition& vc)
{
    EXPECT_EQ(vc.instructions.size(), 1u);
    EXPECT_EQ(vc.instructions.at(0).layerInstructions.size(), 1u);
    return vc.instructions.at(0).layerInstructions.at(0);
}

} // namespace

TEST(FrameLayout, SourcesOfEveryShapeCoverTheFrameCroppedEvenly)
{
    // Landscape, worked through: the scale is the larger of 1080/1920 and 1920/1080, so 1.7778.
    // The width grows to 3413.33, which is 2333.33 too wide, and half of that gives tx = -1166.67.
    // Back in stored pixels the frame is 1080/1.7778 = 607.5 wide and starts at 1166.67/1.7778 =
    // 656.25.
    const struct {
        const char* name;
        VideoSpec spec;
        const char* layoutLine;
        AffineTransform transform;  // of the layer
        Rect shown;                 // the part of the stored picture that lands in the frame
    } cases[] = {
        {"landscape",
         {.width = 1920, .height = 1080, .rate = "5", .seconds = 1, .audio = false},
         "🎬 [VC] displaySize=(1920.0,1080.0) scale=1.7777777777777777 tx=-1166.6666666666665 ty=0.0",
         AffineTransform::scale(1920.0 / 1080, 1920.0 / 1080)
             .concatenating(AffineTransform::translation((1080 - 1920 * (1920.0 / 1080)) / 2, 0)),
         {656.25, 0, 607.5, 1080}},
        {"portrait stored as landscape with a quarter turn",
         {.width = 1920, .height = 1080, .rate = "5", .seconds = 1, .audio = false, .rotate = "270"},
         "🎬 [VC] displaySize=(1080.0,1920.0) scale=1.0 tx=0.0 ty=0.0",
         {0, 1, -1, 0, 1080, 0},
         {0, 0, 1920, 1080}},
        {"square",
         {.width = 1080, .height = 1080, .rate = "5", .seconds = 1, .audio = false},
         "🎬 [VC] displaySize=(1080.0,1080.0) scale=1.7777777777777777 tx=-420.0 ty=0.0",
         AffineTransform::scale(1920.0 / 1080, 1920.0 / 1080).concatenating(AffineTransform::translation(-420, 0)),
         {236.25, 0, 607.5, 1080}},
        {"twice the frame",
         {.width = 2160, .height = 3840, .rate = "2", .seconds = 1, .audio = false},
         "🎬 [VC] displaySize=(2160.0,3840.0) scale=0.5 tx=0.0 ty=0.0",
         AffineTransform::scale(0.5, 0.5),
         {0, 0, 2160, 3840}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = makeVideo(dir / (std::string(c.name) + ".mp4"), c.spec);
        const auto outcome = build(file, {{"w", 0.1, 0.6}});
        ASSERT_TRUE(outcome.data);
        ASSERT_GE(outcome.lines.size(), 2u);
        // The layout line comes just before the closing renderSize line. The size check above
        // keeps the unsigned subtraction from wrapping.
        EXPECT_EQ(outcome.lines[outcome.lines.size() - 2], c.layoutLine);
        const AffineTransform& t = onlyLayer(outcome.data->videoComposition).transform;
        EXPECT_EQ(t, c.transform) << t.description();
        EXPECT_EQ(outcome.data->videoComposition.renderSize, (Size{1080, 1920}));

        // The frame's corners traced back into the stored picture.
        const AffineTransform back = t.inverted();
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        // All four corners are needed because a quarter turn changes which one holds the minimum.
        // For the turned source, frame corner (0, 0) comes from stored point (0, 1080).
        for (const Point corner : {Point{0, 0}, Point{1080, 0}, Point{0, 1920}, Point{1080, 1920}}) {
            const Point p = back.apply(corner);
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        EXPECT_NEAR(minX, c.shown.x, 1e-9);
        EXPECT_NEAR(minY, c.shown.y, 1e-9);
        EXPECT_NEAR(maxX - minX, c.shown.width, 1e-9);
        EXPECT_NEAR(maxY - minY, c.shown.height, 1e-9);
    }
}

TEST(FrameLayout, FrameRateOfTheSourceRoundsToAWholeTimescale)
{
    // The rate is rounded first and the frame duration is one over the result: 12.5 becomes 13, so
    // a frame lasts 1/13 = 0.0769 s and not 0.08 s.
    const struct {
        const char* rate;
        const char* nominal;  // as line 5 prints it
        int32_t timescale;
        const char* frameDuration;
    } cases[] = {
        {"30000/1001", "29.97003", 30, "0.03333333333333333"},
        {"25", "25.0", 25, "0.04"},
        {"12.5", "12.5", 13, "0.07692307692307693"},
        // A slow-motion clip keeps its rate; a stated rate beyond any camera's is held at 240.
        {"240", "240.0", 240, "0.004166666666666667"},
        {"30000", "30000.0", 240, "0.004166666666666667"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto file = makeVideo(dir / "rate.mp4", {.width = 64, .height = 64, .rate = c.rate, .seconds = 1, .audio = false});
        const auto outcome = build(file, {{"w", 0.1, 0.6}});
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.data->videoComposition.frameDuration.value(), 1);
        EXPECT_EQ(outcome.data->videoComposition.frameDuration.timescale(), c.timescale);
        EXPECT_EQ(outcome.lines.at(4), std::string("🎬 [Build] naturalSize=(64.0, 64.0)  nominalFrameRate=") + c.nominal);
        EXPECT_EQ(outcome.lines.back(),
                  std::string("🎬 [VC] renderSize=(1080.0, 1920.0) frameDuration=") + c.frameDuration + "s");
    }
}

// Rates and sizes that no test file carries, handed to the layout directly.
TEST(FrameLayout, RatesRoundHalfAwayFromZeroAndUnusableInputsAreRefused)
{
    VideoEditor editor;
    const CompositionTrack track(1, MediaType::Video);
    // The capture is closed on both paths, because GoogleTest allows one stdout capture at a time
    // and the next call would otherwise abort the run.
    const auto layout = [&](float rate, Size size = {1080, 1920}) {
        testing::internal::CaptureStdout();
        try {
            auto vc = VideoEditorTestPeer::makeVideoComposition(editor, track, size, {}, rate, MediaTime(1, 1));
            testing::internal::GetCapturedStdout();
            return vc;
        } catch (...) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a refused layout prints nothing";
            throw;
        }
    };
    // The chosen values sit on the edges: 2.5 must give 3, where rounding half to even would give
    // 2, and 0.4 rounds to 0 but is raised to 1. 3e9 doesn't fit in int32_t, so it has to be
    // limited before it is converted.
    for (const auto& [rate, timescale] : std::vector<std::pair<float, int32_t>>{
             {23.98f, 24}, {59.94f, 60}, {0.4f, 1}, {0.0f, 1}, {-5.0f, 1}, {2.5f, 3}, {120.0f, 120}, {239.6f, 240},
             {240.4f, 240}, {1000.0f, 240}, {3e9f, 240}}) {
        EXPECT_EQ(layout(rate).frameDuration, MediaTime(1, timescale)) << rate;
    }
    // Infinity is refused and not held at 240, unlike a merely huge finite rate.
    for (const float rate : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_THROW(layout(rate), Error) << rate;
    }
    // A width of zero leaves no scale that could fill the frame, since finding it would divide by
    // zero.
    EXPECT_THROW(layout(30, {0, 1080}), Error);
}
