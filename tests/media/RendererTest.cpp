#include "media/render/Renderer.h"

#include "CutFixture.h"
#include "Fixtures.h"
#include "media/model/Asset.h"
#include "media/render/OverlayBlender.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace korvani;
using namespace korvani::test;

namespace {

// Mean of a w × h block of a plane at (x, y) in its own pixels.
double meanOf(const AVFrame& frame, int plane, int x, int y, int w, int h)
{
    double sum = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            sum += frame.data[plane][ptrdiff_t(j) * frame.linesize[plane] + i];
    return sum / (w * h);
}

// Where a row (or column) of luma falls from bright to dark nearest `around`, in pixel edges.
double fallAt(const AVFrame& frame, bool alongRow, int line, double around)
{
    const int count = alongRow ? frame.width : frame.height;
    const auto luma = [&](int i) {
        return double(alongRow ? frame.data[0][ptrdiff_t(line) * frame.linesize[0] + i]
                               : frame.data[0][ptrdiff_t(i) * frame.linesize[0] + line]);
    };
    const double mid = (16 + 235) / 2.0;
    double best = -1;
    for (int i = 0; i + 1 < count; ++i) {
        if (luma(i) >= mid && luma(i + 1) < mid) {
            const double at = i + 0.5 + (luma(i) - mid) / (luma(i) - luma(i + 1));
            if (best < 0 || std::abs(at - around) < std::abs(best - around))
                best = at;
        }
    }
    return best;
}

} // namespace

// A red mark in the stored top-left corner ends up where the display matrix turns it.
TEST(VideoRenderer, TurnsQuarterTurnRecordingsUpright)
{
    struct Case {
        std::string rotate;
        bool right;
        bool bottom;
    };
    // The corners where ffmpeg's own display puts the mark.
    const Case cases[] = {{"", false, false}, {"90", false, true}, {"180", true, true}, {"270", true, false}};
    TempDir dir;
    const auto plain = dir / "plain.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=gray:size=320x180:rate=10:duration=1", "-vf",
            "drawbox=x=0:y=0:w=48:h=48:color=red:t=fill", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
            "yuv420p", plain.string()});
    for (const Case& c : cases) {
        SCOPED_TRACE("rotate=" + c.rotate);
        auto source = plain;
        if (!c.rotate.empty()) {
            source = dir / ("turned" + c.rotate + ".mp4");
            ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + c.rotate, source.string()});
        }
        const bool quarter = c.rotate == "90" || c.rotate == "270";
        const Size display = quarter ? Size{180, 320} : Size{320, 180};
        const Cut cut = makeCut(source, {{0, 0.5}}, display);
        // Rendered at half size: the layout scales with the output.
        VideoRenderer renderer(cut.composition, cut.videoComposition, {display.width / 2, display.height / 2});
        const ff::Frame frame = renderer.render(MediaTime(1, 10));
        ASSERT_EQ(frame->format, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(frame->width, int(display.width / 2));
        // Chroma plane: red has a high Cr; grey sits at 128.
        const int cw = frame->width / 2, ch = frame->height / 2, box = 4;
        for (const bool right : {false, true}) {
            for (const bool bottom : {false, true}) {
                const double cr = meanOf(*frame, 2, right ? cw - box - 1 : 1, bottom ? ch - box - 1 : 1, box, box);
                if (right == c.right && bottom == c.bottom)
                    EXPECT_GT(cr, 200) << "mark missing at right=" << right << " bottom=" << bottom;
                else
                    EXPECT_NEAR(cr, 128, 8) << "mark misplaced at right=" << right << " bottom=" << bottom;
            }
        }
    }
}

// Each output frame shows the source frame whose span covers the mapped time, forward and
// after jumps back and far ahead; an empty stretch is black.
TEST(VideoRenderer, ShowsTheFrameCoveringTheSourceTime)
{
    TempDir dir;
    // Brightness counts frames: frame n at 10 fps has luma about 16 + 20·n.
    const auto source = dir / "ramp.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=black:size=64x64:rate=10:duration=6", "-vf",
            "geq=lum='16+20*mod(N\\,10)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
            "-g", "20", "-pix_fmt", "yuv420p", source.string()});
    auto asset = Asset::make(source);
    const auto track = await(asset->loadTracks(MediaType::Video)).at(0);
    auto composition = std::make_shared<Composition>();
    CompositionTrack* video = composition->addMutableTrack(MediaType::Video);
    // 0–1 s: source 4.0–5.0; 1–2 s: source 0.5–1.5; 2–3 s: nothing; 3–4 s: source 5.0–6.0.
    video->insertTimeRange({MediaTime(40, 10), MediaTime(1, 1)}, track, MediaTime::zero());
    video->insertTimeRange({MediaTime(5, 10), MediaTime(1, 1)}, track, MediaTime(1, 1));
    video->insertTimeRange({MediaTime(50, 10), MediaTime(1, 1)}, track, MediaTime(3, 1));
    VideoComposition vc;
    vc.renderSize = {64, 64};
    vc.frameDuration = MediaTime(1, 10);
    vc.instructions.push_back({{MediaTime::zero(), composition->duration()}, {{video->trackID(), {}, MediaTime::zero()}}});
    VideoRenderer renderer(composition, vc, {64, 64});

    struct Case {
        MediaTime t;
        int sourceFrame;  // -1: black
    };
    const Case cases[] = {
        {MediaTime(0, 1), 40},    {MediaTime(149, 1000), 41}, {MediaTime(151, 1000), 41},  // pts ≤ s < next pts
        {MediaTime(999, 1000), 49}, {MediaTime(1, 1), 5},     {MediaTime(1999, 1000), 14}, // jump back
        {MediaTime(25, 10), -1},  {MediaTime(3, 1), 50},      {MediaTime(39, 10), 59},     // gap, jump ahead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t.description());
        const ff::Frame frame = renderer.render(c.t);
        const double luma = meanOf(*frame, 0, 8, 8, 48, 48);
        if (c.sourceFrame < 0)
            EXPECT_NEAR(luma, 16, 1);
        else
            EXPECT_NEAR(luma, 16 + 20 * (c.sourceFrame % 10), 3);
    }
}

// Frames are made over earlier ones: what a picture leaves uncovered is black every time, after
// a frame it covered whole, as in a gap after a picture.
TEST(VideoRenderer, BlackensWhatThePictureLeavesUncovered)
{
    TempDir dir;
    const auto source = dir / "white.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=white:size=64x64:rate=10:duration=3", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", source.string()});
    auto asset = Asset::make(source);
    const auto track = await(asset->loadTracks(MediaType::Video)).at(0);
    auto composition = std::make_shared<Composition>();
    CompositionTrack* video = composition->addMutableTrack(MediaType::Video);
    video->insertTimeRange({MediaTime::zero(), MediaTime(3, 1)}, track, MediaTime::zero());
    // 64 × 128: 0–1 s the picture covers it (twice its size, centred); 1–2 s it fills the top
    // half only; from 2 s no instruction applies.
    VideoComposition vc;
    vc.renderSize = {64, 128};
    vc.frameDuration = MediaTime(1, 10);
    const auto cover = AffineTransform::scale(2, 2).concatenating(AffineTransform::translation(-32, 0));
    vc.instructions.push_back({{MediaTime::zero(), MediaTime(1, 1)}, {{video->trackID(), cover, MediaTime::zero()}}});
    vc.instructions.push_back({{MediaTime(1, 1), MediaTime(1, 1)}, {{video->trackID(), {}, MediaTime::zero()}}});
    VideoRenderer renderer(composition, vc, {64, 128});

    struct Case {
        MediaTime t;
        bool topWhite, bottomWhite;
    };
    const Case cases[] = {{MediaTime(5, 10), true, true},  {MediaTime(15, 10), true, false},
                          {MediaTime(6, 10), true, true},  {MediaTime(25, 10), false, false},
                          {MediaTime(7, 10), true, true},  {MediaTime(16, 10), true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t.description());
        const ff::Frame frame = renderer.render(c.t);
        EXPECT_NEAR(meanOf(*frame, 0, 0, 0, 64, 64), c.topWhite ? 235 : 16, 2);
        EXPECT_NEAR(meanOf(*frame, 0, 0, 64, 64, 64), c.bottomWhite ? 235 : 16, 2);
        for (int plane = 1; plane < 3; ++plane)
            EXPECT_NEAR(meanOf(*frame, plane, 0, 32, 32, 32), 128, 2);
    }
}

// A source of any size, however small, is centred in the frame it covers: the middle of its
// picture lands within a pixel of the middle of the frame, across the crop and along it.
TEST(VideoRenderer, CentresTheCoveringPictureAtEverySize)
{
    struct Case {
        Size source;
        Size output;
    };
    const Case cases[] = {
        {{64, 36}, {1080, 1920}},  {{128, 72}, {1080, 1920}},  {{320, 180}, {1080, 1920}},
        {{640, 360}, {1080, 1920}}, {{1280, 720}, {1080, 1920}}, {{64, 36}, {108, 192}},
        {{36, 64}, {1280, 720}},   {{720, 1280}, {1280, 720}},  {{64, 40}, {1080, 1920}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string size = std::to_string(int(c.source.width)) + "x" + std::to_string(int(c.source.height));
        SCOPED_TRACE(size + " in " + std::to_string(int(c.output.width)) + "x" + std::to_string(int(c.output.height)));
        // Bright top-left and bottom-right quarters: the two edges cross at the picture's middle.
        const auto source = dir / (size + ".mp4");
        ffmpeg({"-f", "lavfi", "-i", "color=black:size=" + size + ":rate=10:duration=1", "-vf",
                "geq=lum='if(eq(lt(X\\,W/2)\\,lt(Y\\,H/2))\\,235\\,16)':cb=128:cr=128", "-c:v", "libx264",
                "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", source.string()});
        const Cut cut = makeCut(source, {{0, 0.5}}, c.output);
        VideoRenderer renderer(cut.composition, cut.videoComposition, c.output);
        const ff::Frame frame = renderer.render(MediaTime(1, 10));
        const double w = c.output.width, h = c.output.height;
        EXPECT_NEAR(fallAt(*frame, true, int(h / 4), w / 2), w / 2, 1.0);
        EXPECT_NEAR(fallAt(*frame, false, int(w / 4), h / 2), h / 2, 1.0);
    }
}

// Segments land on their sample, ramps are linear, and gaps are silent.
TEST(AudioRenderer, PlacesSegmentsSampleExactlyWithLinearRamps)
{
    TempDir dir;
    const auto source = dir / "beeps.wav";
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc='0.8*sin(2*PI*1000*t)*gte(t\\,1.2)':s=48000:d=3", source.string()});
    auto asset = Asset::make(source);
    const auto track = await(asset->loadTracks(MediaType::Audio)).at(0);
    auto composition = std::make_shared<Composition>();
    CompositionTrack* audio = composition->addMutableTrack(MediaType::Audio);
    // Source 1.1–1.6 s at 0.5 s (the tone begins 0.1 s in), then source 2.0–2.5 s at 1.5 s.
    audio->insertTimeRange({MediaTime(660, 600), MediaTime(300, 600)}, track, MediaTime(300, 600));
    audio->insertTimeRange({MediaTime(1200, 600), MediaTime(300, 600)}, track, MediaTime(900, 600));
    AudioMix mix;
    AudioMixInputParameters parameters;
    parameters.trackID = audio->trackID();
    parameters.setVolumeRamp(0, 1, {MediaTime(900, 600), MediaTime(60, 600)});  // 1.5–1.6 s
    mix.inputParameters.push_back(parameters);

    AudioRenderer renderer(composition, mix, 44100, 2);
    ASSERT_TRUE(renderer.hasAudio());
    std::vector<float> out;
    std::vector<float> chunk(2 * 1000);
    for (int got; (got = renderer.read(chunk.data(), 1000)) > 0;)
        out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * got);
    ASSERT_EQ(out.size(), size_t(2 * 44100 * 2));  // 2.0 s, stereo

    const auto left = [&](int i) { return out[size_t(2 * i)]; };
    const auto peak = [&](int from, int to) {
        float m = 0;
        for (int i = from; i < to; ++i)
            m = std::max(m, std::abs(left(i)));
        return m;
    };
    EXPECT_EQ(peak(0, 22050), 0.0f);              // before the first segment
    EXPECT_LT(peak(22050, 26460 - 3), 0.001f);    // the source's silence up to its tone
    int onset = 26460 - 10;
    while (std::abs(left(onset)) < 0.05f)
        ++onset;
    EXPECT_NEAR(onset, 26460, 2);                 // 0.6 s exactly
    EXPECT_NEAR(peak(30000, 40000), 0.8f, 0.02f);
    EXPECT_EQ(peak(44100, 66150), 0.0f);          // the gap 1.0–1.5 s
    EXPECT_NEAR(peak(68355, 68355 + 50), 0.4f, 0.03f);  // half way up the ramp (1.55 s)
    EXPECT_NEAR(peak(71000, 80000), 0.8f, 0.02f);
    EXPECT_EQ(out[2 * 30000], out[2 * 30000 + 1]); // mono fills both channels

    renderer.seek(MediaTime(600 + 60, 600));       // back to 1.1 s
    ASSERT_EQ(renderer.read(chunk.data(), 1000), 1000);
    EXPECT_NEAR(chunk[0], left(48510), 1e-4);
    // Reads stop at `end`.
    renderer.seek(MediaTime(0, 1));
    EXPECT_EQ(renderer.read(chunk.data(), 1000, MediaTime(1, 100)), 441);
}

// The overlay is composited over the picture inside its area only, with its alpha.
TEST(OverlayBlender, CompositesPremultipliedPixelsInsideTheArea)
{
    ff::Frame frame = ff::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 64;
    frame->height = 64;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int p = 0; p < 3; ++p)
        std::memset(frame->data[p], p ? 128 : 16, size_t(frame->linesize[p]) * (p ? 32 : 64));
    frame->colorspace = AVCOL_SPC_BT709;

    QImage overlay(64, 64, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    {
        QPainter painter(&overlay);
        painter.fillRect(0, 0, 16, 16, Qt::white);
        painter.fillRect(32, 32, 16, 16, QColor(255, 0, 0, 128));
        painter.fillRect(0, 48, 16, 16, Qt::white);  // outside the area handed over
    }
    blendOverlay(*frame, overlay, QRect(0, 0, 48, 48));

    const auto y = [&](int x, int row) { return int(frame->data[0][row * frame->linesize[0] + x]); };
    const auto cr = [&](int x, int row) { return int(frame->data[2][row / 2 * frame->linesize[2] + x / 2]); };
    EXPECT_NEAR(y(4, 4), 235, 1);
    EXPECT_NEAR(cr(4, 4), 128, 1);
    EXPECT_NEAR(y(40, 40), 16 + (63 - 16) / 2, 2);   // red at half opacity
    EXPECT_NEAR(cr(40, 40), 128 + 112 / 2, 2);
    EXPECT_EQ(y(24, 24), 16);
    EXPECT_EQ(y(4, 56), 16);
}
