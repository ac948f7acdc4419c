// The deterministic picture and sound stages on tiny synthesised inputs, checked pixel for pixel
// and sample for sample against the references of this FFmpeg version (GoldenFrames.h). No text
// is drawn, so installed fonts take no part; decoded sources are lossless, so the encoder takes
// none either.

#include "CutFixture.h"
#include "Fixtures.h"
#include "GoldenFrames.h"
#include "media/render/OverlayBlender.h"
#include "media/render/PictureDrawer.h"
#include "media/render/Renderer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <fstream>

using namespace korvani;
using namespace korvani::test;

namespace {

// swscale's SIMD kernels round differently from one processor to the next; its plain C code
// gives the same bytes everywhere, so the references hold on any machine.
struct PortableCode : ::testing::Environment {
    void SetUp() override { av_force_cpu_flags(0); }
};
const auto* const portableCode = ::testing::AddGlobalTestEnvironment(new PortableCode);

// Gradients, which scalers round differently, crossed by sharp steps, which they ring at; no two
// planes and no two seeds alike, and no turn or flip leaves the picture as it was.
ff::Frame patternFrame(int width, int height, AVPixelFormat format, int seed)
{
    ff::Frame frame = ff::makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = format == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
        const int h = p ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = frame->data[p] + ptrdiff_t(y) * frame->linesize[p];
            for (int x = 0; x < w; ++x) {
                const int ramp = (x * (5 + p) + y * (3 + 2 * p) + seed * 11) % 150;
                const int step = ((x / (6 + p) + y / 5 + seed) % 2) * 60;
                row[x] = uint8_t((p ? 40 : 20) + ramp + step + (x * y + seed) % 7);
            }
        }
    }
    return frame;
}

// Video files of synthesised frames, written losslessly (FFV1 in QuickTime, square pixels).
class LosslessSources {
public:
    static constexpr int width = 64, height = 40, frames = 10;

    // The source at 10 frames per second, with a rotation tag when `rotate` is not empty.
    std::filesystem::path make(const std::string& rotate)
    {
        const auto raw = dir_ / "frames.yuv";
        if (!std::filesystem::exists(raw)) {
            std::ofstream out(raw, std::ios::binary);
            for (int n = 0; n < frames; ++n) {
                const ff::Frame frame = patternFrame(width, height, AV_PIX_FMT_YUV420P, n);
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < (p ? height / 2 : height); ++y)
                        out.write(reinterpret_cast<const char*>(frame->data[p] + ptrdiff_t(y) * frame->linesize[p]),
                                  p ? width / 2 : width);
            }
        }
        const auto plain = dir_ / "plain.mov";
        if (!std::filesystem::exists(plain))
            ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", std::to_string(width) + "x" + std::to_string(height),
                    "-framerate", std::to_string(frames), "-i", raw.string(), "-vf", "setsar=1", "-c:v", "ffv1",
                    plain.string()});
        auto file = plain;
        if (!rotate.empty()) {
            file = dir_ / ("turned" + rotate + ".mov");
            ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate, file.string()});
        }
        // What any decoder reads back is the synthesised frames themselves.
        std::string decoded;
        EXPECT_EQ(run({"ffmpeg", "-v", "error", "-nostdin", "-autorotate", "0", "-i", file.string(), "-f", "rawvideo",
                       "-pix_fmt", "yuv420p", "-"},
                      &decoded),
                  0);
        std::ifstream in(raw, std::ios::binary);
        EXPECT_TRUE(decoded == std::string(std::istreambuf_iterator<char>(in), {})) << file << " is not lossless";
        return file;
    }

private:
    TempDir dir_;
};

// Sound of integer waves, the same on every machine: a triangle on the left, a sawtooth with a
// little pseudo-random noise on the right, written as 16-bit PCM beside the lossless pictures.
std::filesystem::path withSound(const std::filesystem::path& movie, int sampleRate, const std::filesystem::path& file)
{
    const auto raw = file.parent_path() / ("sound" + std::to_string(sampleRate) + ".pcm");
    std::ofstream out(raw, std::ios::binary);
    uint32_t noise = 1;
    for (int n = 0; n < sampleRate * LosslessSources::frames / 10; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const int phase = n % 200;
        const int16_t frame[2] = {int16_t((phase < 100 ? phase : 200 - phase) * 240 - 12000),
                                  int16_t((n % 147) * 150 - 11000 + int(noise >> 24) - 128)};
        out.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    out.close();
    ffmpeg({"-i", movie.string(), "-f", "s16le", "-ar", std::to_string(sampleRate), "-ac", "2", "-i", raw.string(),
            "-c:v", "copy", "-c:a", "pcm_s16le", file.string()});
    return file;
}

std::string sizeName(Size size) { return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)); }

} // namespace

// The picture of a cut at composition times in its pre-roll, either side of a source frame's
// start, at a cut and just before its end, scaled to cover 1080 × 1920, at the export's size and at a player's.
TEST(GoldenFrames, RendererPicturesOfACut)
{
    LosslessSources sources;
    // Source times 0.05, 0.398 and 0.4 (either side of a frame's start), 0.7 and 0.898 s.
    const MediaTime times[] = {MediaTime(0, 600), MediaTime(209, 600), MediaTime(210, 600), MediaTime(270, 600),
                               MediaTime(389, 600)};
    for (const std::string rotate : {"", "270"}) {
        const std::string source = rotate.empty() ? "upright" : "turned" + rotate;
        // Pre-roll 0.05–0.3 s, then the words 0.3–0.5 s and 0.7–0.9 s.
        const Cut cut = makeCut(sources.make(rotate), {{0.3, 0.5}, {0.7, 0.9}});
        for (const Size output : {Size{1080, 1920}, Size{108, 192}}) {
            VideoRenderer renderer(cut.composition, cut.videoComposition, output);
            for (const MediaTime& t : times) {
                const std::string name = "renderer/" + source + "/" + sizeName(output) + "/t=" +
                                         std::to_string(t.value()) + "/" + std::to_string(t.timescale());
                SCOPED_TRACE(name);
                expectGoldenFrame(name, *renderer.render(t));
            }
        }
    }
}

// Each quarter turn at the picture's own size and scaled to cover a portrait frame with a crop,
// a fit that leaves bars, an enlargement and a reduction, and full-range and 4:2:2 pictures;
// one drawer for all, as the renderer keeps one.
TEST(GoldenFrames, PictureDrawerTurnsAndScales)
{
    enum class Fill { exact, cover, fit };
    struct Case {
        const char* name;
        AVPixelFormat format;
        int turn;  // quarter turns clockwise, in degrees
        Size destination;
        Fill fill;
    };
    const Case cases[] = {
        {"turn0/exact", AV_PIX_FMT_YUV420P, 0, {40, 24}, Fill::exact},
        {"turn90/exact", AV_PIX_FMT_YUV420P, 90, {24, 40}, Fill::exact},
        {"turn180/exact", AV_PIX_FMT_YUV420P, 180, {40, 24}, Fill::exact},
        {"turn270/exact", AV_PIX_FMT_YUV420P, 270, {24, 40}, Fill::exact},
        {"turn0/cover", AV_PIX_FMT_YUV420P, 0, {36, 64}, Fill::cover},
        {"turn90/cover", AV_PIX_FMT_YUV420P, 90, {36, 64}, Fill::cover},
        {"turn180/cover", AV_PIX_FMT_YUV420P, 180, {36, 64}, Fill::cover},
        {"turn270/cover", AV_PIX_FMT_YUV420P, 270, {36, 64}, Fill::cover},
        {"turn90/fit", AV_PIX_FMT_YUV420P, 90, {64, 64}, Fill::fit},
        {"turn0/cover-enlarged", AV_PIX_FMT_YUV420P, 0, {128, 72}, Fill::cover},
        {"turn90/cover-reduced", AV_PIX_FMT_YUV420P, 90, {18, 32}, Fill::cover},
        {"full-range/turn90/cover", AV_PIX_FMT_YUVJ420P, 90, {36, 64}, Fill::cover},
        {"yuv422p/turn270/cover", AV_PIX_FMT_YUV422P, 270, {36, 64}, Fill::cover},
    };
    PictureDrawer drawer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ff::Frame picture = patternFrame(40, 24, c.format, 1);
        const double w = picture->width, h = picture->height;
        AffineTransform m;
        switch (c.turn) {
        case 90: m = {0, 1, -1, 0, h, 0}; break;
        case 180: m = {-1, 0, 0, -1, w, h}; break;
        case 270: m = {0, -1, 1, 0, 0, w}; break;
        default: break;
        }
        const double shownW = c.turn % 180 ? h : w, shownH = c.turn % 180 ? w : h;
        const double sx = c.destination.width / shownW, sy = c.destination.height / shownH;
        const double s = c.fill == Fill::exact ? 1 : c.fill == Fill::cover ? std::max(sx, sy) : std::min(sx, sy);
        m = m.concatenating(AffineTransform::scale(s, s))
                .concatenating(AffineTransform::translation((c.destination.width - shownW * s) / 2,
                                                            (c.destination.height - shownH * s) / 2));
        // What the picture does not cover keeps this.
        ff::Frame destination = patternFrame(int(c.destination.width), int(c.destination.height), AV_PIX_FMT_YUV420P, 9);
        drawer.draw(*picture, m, *destination);
        expectGoldenFrame(std::string("drawer/") + c.name, *destination);
    }
}

namespace {

// A caption as the layer renderer leaves one, drawn by formula: strokes of the text colour with
// soft edges over a translucent, blurred, offset shadow, premultiplied.
QImage captionOverlay(int width, int height, QRgb text, QRgb shadow)
{
    struct Stroke {
        int x0, y0, x1, y1;  // inclusive
    };
    const Stroke strokes[] = {{7, 12, 9, 31},  {7, 12, 19, 14}, {7, 29, 19, 31}, {24, 12, 26, 31},
                              {31, 13, 33, 31}, {24, 20, 33, 22}, {38, 12, 40, 31}, {38, 12, 49, 13}};
    // Chebyshev distance from (x, y) to the nearest stroke.
    const auto distance = [&](int x, int y) {
        int best = 1 << 20;
        for (const Stroke& s : strokes)
            best = std::min(best, std::max({s.x0 - x, x - s.x1, s.y0 - y, y - s.y1, 0}));
        return best;
    };
    const int textEdge[] = {255, 140, 40};
    const int shadowEdge[] = {217, 217, 150, 80, 25};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int dt = distance(x, y), ds = distance(x, y - 2);
            const int ta = dt < 3 ? textEdge[dt] : 0;
            const int sa = (ds < 5 ? shadowEdge[ds] : 0) * (255 - ta) / 255;
            const auto channel = [&](int t, int s) { return (t * ta + s * sa + 127) / 255; };
            line[x] = qRgba(channel(qRed(text), qRed(shadow)), channel(qGreen(text), qGreen(shadow)),
                            channel(qBlue(text), qBlue(shadow)), ta + sa);
        }
    }
    return image;
}

} // namespace

// A caption blended into a picture in either colour matrix, over the whole frame, over an area
// that does not start or end on a chroma block, and over one that runs past the frame.
TEST(GoldenFrames, OverlayBlendOfACaption)
{
    struct Case {
        const char* name;
        AVColorSpace colorspace;
        QRgb text;
        QRect area;
    };
    const Case cases[] = {
        {"bt709/whole", AVCOL_SPC_BT709, qRgb(255, 255, 255), {0, 0, 64, 48}},
        {"bt601/whole", AVCOL_SPC_SMPTE170M, qRgb(255, 214, 10), {0, 0, 64, 48}},
        {"bt709/odd-area", AVCOL_SPC_BT709, qRgb(255, 214, 10), {5, 13, 37, 15}},
        {"bt709/past-edge", AVCOL_SPC_BT709, qRgb(40, 200, 255), {30, 20, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ff::Frame frame = patternFrame(64, 48, AV_PIX_FMT_YUV420P, 3);
        frame->colorspace = c.colorspace;
        blendOverlay(*frame, captionOverlay(64, 48, c.text, qRgb(10, 0, 60)), c.area);
        expectGoldenFrame(std::string("blend/") + c.name, *frame);
    }
}

// The mixed sound of a cut as the export hands it to the encoder: the pieces placed sample by
// sample, the fades at the cut points, resampled where the output rate differs from the source's.
TEST(GoldenSound, MixedSoundOfACutWithItsFades)
{
    LosslessSources sources;
    TempDir dir;
    const struct {
        const char* name;
        int sourceRate;
        int outputRate;
    } cases[] = {{"44100", 44100, 44100}, {"48000", 48000, 48000}, {"48000-to-44100", 48000, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = withSound(sources.make(""), c.sourceRate, dir / (std::string(c.name) + ".mov"));
        const Cut cut = makeCut(source, {{0.3, 0.5}, {0.7, 0.9}});
        ASSERT_TRUE(cut.audioMix);
        AudioRenderer renderer(cut.composition, cut.audioMix, c.outputRate, 2);
        renderer.seek(cut.preroll);
        std::vector<float> sound, chunk(2 * 1024);
        for (int got; (got = renderer.read(chunk.data(), 1024)) > 0;)
            sound.insert(sound.end(), chunk.begin(), chunk.begin() + 2 * got);
        // The words' 0.4 s, less at most a sample's rounding.
        EXPECT_NEAR(double(sound.size()) / 2, 0.4 * c.outputRate, 1);
        expectGoldenSound(std::string("mix/") + c.name, sound, c.outputRate, 2);
    }
}
