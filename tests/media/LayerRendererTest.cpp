/*
 * Draws small layer trees into transparent images, or through a whole export, and judges the
 * result by where ink lies, how opaque it is and what time and memory it took. The helpers build
 * the trees: a tool pairs the root with the layer that stands for the video, which the renderer
 * leaves out of the drawing. A renderer given the same image again first clears its own earlier
 * ink and nothing else. The last two tests run the blur on bare alpha masks.
 */
#include "media/render/GaussianBlur.h"
#include "media/render/LayerRenderer.h"
#include "media/render/TextLayer.h"

#include "CutFixture.h"
#include "Fixtures.h"
#include "OverlayPixels.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace korvani;
using namespace korvani::test;

namespace {

constexpr Size renderSize{1080, 1920};

// A layer with no content of its own; `flipped` decides whether its sublayers' y runs down from
// the top instead of up from the bottom.
std::shared_ptr<Layer> plainLayer(Rect frame, bool flipped = false)
{
    auto layer = std::make_shared<Layer>();
    layer->frame = frame;
    layer->isGeometryFlipped = flipped;
    return layer;
}

std::shared_ptr<TextLayer> textLayer(Rect frame, const char* text = "MMMM")
{
    auto layer = std::make_shared<TextLayer>();
    layer->string = QString::fromUtf8(text);
    layer->font = "DejaVuSans-Bold";
    layer->fontSize = 60;
    layer->foregroundColor = QColor(255, 0, 0);
    layer->frame = frame;
    return layer;
}

std::shared_ptr<const AnimationTool> tool(std::shared_ptr<Layer> root, std::shared_ptr<Layer> video = nullptr)
{
    // Without a video layer the caller's root is changed: it gains one of full size after the
    // sublayers it already has. That layer is skipped in drawing, so it adds no ink.
    if (!video) {
        video = plainLayer({0, 0, renderSize.width, renderSize.height});
        root->addSublayer(video);
    }
    return std::make_shared<AnimationTool>(AnimationTool{video, root});
}

QImage overlay(Size size = renderSize)
{
    QImage image(int(size.width), int(size.height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the ink checks take whatever is not transparent for
    // something the layers drew.
    image.fill(Qt::transparent);
    return image;
}

// The tree the editor builds for one caption over the whole clip: red "MMMM" in the caption box
// of a style with this size, shadow radius and position, with its shadow and pop.
std::shared_ptr<const AnimationTool> captionTree(double fontSize, double shadowRadius, double position)
{
    auto root = plainLayer({0, 0, 1080, 1920});
    root->beginTime = AVCoreAnimationBeginTimeAtZero;
    auto video = plainLayer({0, 0, 1080, 1920});
    auto captions = plainLayer({0, 0, 1080, 1920}, true);
    const double height = 4 * fontSize;
    // The box keeps 72 pixels clear above and below, and `position` slides it through what is
    // left. For size 72 at 0.85 the height is 288, the travel 1920 - 144 - 288 = 1488 and the top
    // 72 + 0.85 × 1488 = 1336.8, counted from the top because the captions layer is flipped.
    auto text = textLayer({75.6, 72 + position * (1920 - 144 - height), 928.8, height});
    text->fontSize = fontSize;
    text->alignmentMode = TextAlignment::center;
    text->isWrapped = true;
    text->shadowOpacity = 0.85f;
    text->shadowRadius = shadowRadius;
    text->shadowOffset = {0, -2};
    auto pop = std::make_shared<KeyframeAnimation>();
    pop->keyPath = "transform.scale";
    // The last scale equals a layer's unanimated scale of 1, so the caption does not jump when the
    // pop ends.
    pop->values = {0.78, 1.08, 1.0};
    pop->keyTimes = {0, 0.55, 1.0};
    pop->beginTime = AVCoreAnimationBeginTimeAtZero;
    pop->duration = 0.35;
    pop->isRemovedOnCompletion = false;
    text->add(pop, "pop");
    captions->addSublayer(text);
    root->addSublayer(video);
    root->addSublayer(captions);
    return tool(root, video);
}

// Red pixels in a 270 × 480 view of the output's frame at `seconds`.
int redPixels(const std::filesystem::path& file, double seconds)
{
    const auto rgb = rgbFrame(file, seconds, 270, 480);
    int red = 0;
    // Grey footage has about 128 in each channel and fails the red bound, so only the text counts.
    // An empty buffer gives 0.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        red += rgb[i] > 170 && rgb[i + 1] < 90 && rgb[i + 2] < 90;
    return red;
}

long peakMemoryMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports the peak in kilobytes. It covers the whole life of the process and never
    // falls, so one check after many exports covers them all.
    return usage.ru_maxrss / 1024;
}

} // namespace

// Sizes, radii and positions that no control writes still export in bounded time and memory,
// and a caption that lies in the frame is still drawn.
TEST(LayerRenderer, ExportsCaptionsOfAnySizeShadowAndPlace)
{
    TempDir dir;
    const auto source = dir / "grey.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=gray:size=1920x1080:rate=30:duration=1.2", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", source.string()});
    // With both size and position at 1e300 the box's top overflows to minus infinity, so the
    // renderer meets coordinates that are not finite as well as very large ones.
    const double huge = 1e300, inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double fontSize, shadowRadius, position;
        bool shown;
    } cases[] = {
        {"as the card offers", 72, 8, 0.85, true},
        {"huge font", 1e6, 8, 0.85, false},
        {"huge shadow", 72, huge, 0.5, true},
        {"wide shadow", 72, 5000, 0.5, true},
        {"infinite shadow", 72, inf, 0.5, true},
        {"zero", 0, 0, 0, false},
        {"zero shadow", 72, 0, 0, true},
        {"negative", -72, -8, -0.5, false},
        {"far off", huge, 8, huge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cut cut = makeCut(source, {{0.5, 0.8}});
        cut.videoComposition.animationTool = captionTree(c.fontSize, c.shadowRadius, c.position);
        const auto output = dir / "captioned.mp4";
        const double started = processCpuSeconds();
        const auto session = exportCut(cut, output);
        // The limit is on processor time, so waiting for other work on a busy machine does not
        // count against it.
        EXPECT_LT(processCpuSeconds() - started, 60.0);
        // Each case writes to the same path, so the test stops here rather than look for red in a
        // file that an earlier case left behind.
        ASSERT_EQ(session->status(), ExportSession::Status::completed);
        EXPECT_EQ(redPixels(output, 0.2) > 20, c.shown);
    }
    EXPECT_LT(peakMemoryMegabytes(), 4096);
}

TEST(LayerRenderer, PlacesLayersFromTheBottomUnlessTheSuperlayerIsFlipped)
{
    const Rect frame{100, 200, 600, 150};
    struct Case {
        const char* name;
        std::vector<bool> flips;  // of the layers between the root and the text layer
        double expectedTop;       // of the text layer's box on the picture
    };
    // The box is 150 high with y = 200. Counted from the bottom its top edge is at 1920 - 200 -
    // 150 = 1570 on the picture, in a flipped layer at 200, and a second flip undoes the first.
    const Case cases[] = {
        {"unflipped", {false}, 1920 - 200 - 150},
        {"flipped", {true}, 200},
        {"flipped twice", {true, true}, 1920 - 200 - 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = plainLayer({0, 0, 1080, 1920});
        auto video = plainLayer({0, 0, 1080, 1920});
        root->addSublayer(video);
        Layer* parent = root.get();
        for (bool flipped : c.flips) {
            auto layer = plainLayer({0, 0, 1080, 1920}, flipped);
            parent->addSublayer(layer);
            // The raw pointer stays valid after `layer` goes out of scope because the tree holds
            // the sublayer.
            parent = layer.get();
        }
        parent->addSublayer(textLayer(frame));
        LayerRenderer renderer(tool(root, video), renderSize, renderSize);
        QImage image = overlay();
        const QRect drawn = renderer.render(0, image);
        const QRect ink = boundsWhere(image, drawnAt);
        ASSERT_FALSE(ink.isEmpty());
        // Lines start at the box top; the ink of capitals lies a little below it.
        EXPECT_GE(ink.top(), c.expectedTop);
        EXPECT_LE(ink.top(), c.expectedTop + 30);
        EXPECT_GE(ink.left(), frame.x);
        EXPECT_LE(ink.right(), frame.x + frame.width);
        // The returned rectangle may be larger than the ink but must not miss any, or a caller
        // that blends only that area would cut the text off.
        EXPECT_TRUE(drawn.contains(ink)) << drawn.y() << " " << drawn.height();
    }
}

TEST(LayerRenderer, SkipsTheVideoLayerAndMultipliesOpacityDownTheTree)
{
    auto root = plainLayer({0, 0, 1080, 1920});
    auto video = plainLayer({0, 0, 1080, 1920});
    video->addSublayer(textLayer({0, 0, 1080, 300}, "video"));
    auto group = plainLayer({0, 0, 1080, 1920});
    group->opacity = 0.5f;
    group->addSublayer(textLayer({0, 1000, 1080, 300}));
    root->addSublayer(video);
    root->addSublayer(group);
    LayerRenderer renderer(tool(root, video), renderSize, renderSize);
    QImage image = overlay();
    renderer.render(0, image);
    const QRect ink = boundsWhere(image, drawnAt);
    // The group's box spans 1000 to 1300 from the bottom, so rows 620 to 920 of the picture. The
    // video layer's text would lie in rows 1620 to 1920 and push the lower bound past the limit.
    EXPECT_GE(ink.top(), 1920 - 1300);  // only the group's text
    EXPECT_LE(ink.bottom(), 1920 - 1000);
    int maxAlpha = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(image.pixel(x, y)));
    // The text itself is opaque, so its solid strokes take the group's opacity alone: 0.5 × 255 =
    // 127.5. The maximum is used because the edges of the letters are fainter.
    EXPECT_NEAR(maxAlpha, 128, 2);
}

TEST(LayerRenderer, ClearsOnlyWhatItDrewBefore)
{
    auto root = plainLayer({0, 0, 1080, 1920});
    auto text = textLayer({100, 100, 800, 200});
    // Hidden by its model value and shown only by the animation from 1 to 2 s, so the three
    // renders below see nothing, the text, and nothing again.
    text->opacity = 0;
    auto visible = std::make_shared<BasicAnimation>();
    visible->keyPath = "opacity";
    visible->fromValue = visible->toValue = 1;
    visible->beginTime = 1;
    visible->duration = 1;
    text->add(visible, "visibility");
    root->addSublayer(text);
    LayerRenderer renderer(tool(root), renderSize, renderSize);
    QImage image = overlay();
    image.setPixel(5, 5, qRgba(0, 0, 255, 255));  // the caller's own drawing, outside the layers

    EXPECT_TRUE(renderer.render(0.5, image).isEmpty());
    const QRect drawn = renderer.render(1.5, image);
    EXPECT_FALSE(drawn.isEmpty());
    // The caller's blue pixel has no red in it, so these bounds take in the text alone.
    EXPECT_TRUE(drawn.contains(boundsWhere(image, [](QRgb p) { return qRed(p) > 0; })));
    // The span excludes its end, so at 2.0 the text is already gone. Nothing new is drawn, yet the
    // text from the call before has to be wiped, which leaves the blue pixel as the only one
    // drawn.
    EXPECT_TRUE(renderer.render(2.0, image).isEmpty());
    EXPECT_EQ(countWhere(image, drawnAt), 1);
    EXPECT_EQ(image.pixel(5, 5), qRgba(0, 0, 255, 255));
}

TEST(LayerRenderer, RenderersOnWorkerThreadsDrawWhatTheMainThreadDraws)
{
    auto root = plainLayer({0, 0, 1080, 1920}, true);
    // The text mixes Latin and Chinese characters, wraps and has a blurred shadow, so font lookup,
    // layout and blur all take part in the comparison.
    auto text = textLayer({40, 300, 1000, 400}, "Größe ist nicht alles, 文字 too");
    text->isWrapped = true;
    text->alignmentMode = TextAlignment::center;
    text->shadowOpacity = 0.85f;
    text->shadowRadius = 8;
    root->addSublayer(text);
    const auto shared = tool(root);
    QImage onMain = overlay();
    LayerRenderer(shared, renderSize, renderSize).render(0, onMain);
    // Blank images would compare equal too, so the reference must first prove to hold text.
    ASSERT_GT(countWhere(onMain, drawnAt), 1000);

    QImage results[2] = {overlay(), overlay()};
    std::thread workers[2];
    // Each thread has its own renderer and its own image and shares just the constant tree; `i` is
    // captured by value because the loop goes on changing it.
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] { LayerRenderer(shared, renderSize, renderSize).render(0, results[i]); });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(results[0], onMain);
    EXPECT_EQ(results[1], onMain);
}

TEST(GaussianBlur, SpreadsAPointAsAGaussianOfTheGivenDeviation)
{
    for (const double sigma : {1.0, 4.0, 9.5}) {
        SCOPED_TRACE(sigma);
        // A block large enough that the blurred values stay well above 8-bit rounding.
        const int half = 2 + int(std::ceil(sigma));
        // Leaves ceil(3σ) + 10 pixels between block and border, so that hardly any of the blur
        // falls outside. For σ = 4, half is 6, size 2 × (6 + 12) + 21 = 57 and the margin 22. The
        // size is odd, which gives the block a true centre pixel.
        const int size = 2 * (half + int(std::ceil(3 * sigma))) + 21;
        const int centre = size / 2;
        QImage mask(size, size, QImage::Format_Alpha8);
        mask.fill(0);
        for (int y = centre - half; y <= centre + half; ++y)
            for (int x = centre - half; x <= centre + half; ++x)
                mask.scanLine(y)[x] = 255;
        gaussianBlur(mask, sigma, sigma);
        double mass = 0, varianceX = 0, varianceY = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double v = mask.constScanLine(y)[x];
                mass += v;
                varianceX += v * (x - centre) * (x - centre);
                varianceY += v * (y - centre) * (y - centre);
                EXPECT_EQ(v, mask.constScanLine(size - 1 - y)[size - 1 - x]);  // symmetric
            }
        const double blockMass = 255.0 * (2 * half + 1) * (2 * half + 1);
        // The block's own variance plus the kernel's.
        const double expected = half * (half + 1) / 3.0 + sigma * sigma;
        // Variances add under convolution, and a run of whole numbers from -h to h has the
        // variance h(h + 1) / 3. For σ = 4 that makes 6 × 7 / 3 + 16 = 30.
        EXPECT_NEAR(mass, blockMass, blockMass * 0.01);
        EXPECT_NEAR(varianceX / mass, expected, 0.03 * expected);
        EXPECT_NEAR(varianceY / mass, expected, 0.03 * expected);
    }
}

TEST(GaussianBlur, TakesAnyDeviationInBoundedWork)
{
    QImage block(60, 40, QImage::Format_Alpha8);
    block.fill(0);
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            block.scanLine(y)[x] = 255;
    const auto mass = [](const QImage& mask) {
        double sum = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                sum += mask.constScanLine(y)[x];
        return sum;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // No deviation leaves the mask as it is.
    for (const double sigma : {0.0, -3.0, nan}) {
        // A fresh copy for each deviation, so the blur works on its own pixels and `block` remains
        // the reference. NaN needs its own case because every ordered comparison with it is false.
        QImage mask = block;
        gaussianBlur(mask, sigma, sigma);
        EXPECT_EQ(mask, block) << sigma;
    }
    // Kernels far wider than the image spread the block so thin that little or nothing is left.
    for (const double sigma : {5000.0, 1e300, inf}) {
        QImage mask = block;
        const double started = threadCpuSeconds();
        gaussianBlur(mask, sigma, sigma);
        EXPECT_LT(threadCpuSeconds() - started, 5.0);
        // The block's mass is 20 × 20 × 255 = 102000, so less than 1020 may remain.
        EXPECT_LT(mass(mask), mass(block) * 0.01) << sigma;
    }
}
