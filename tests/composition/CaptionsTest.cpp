/*
 * Checks captions at three levels: the grouping of words, the layer tree with its animations, and
 * the pixels that come out of rendering. words() supplies timed input, build() turns captions into
 * a tree, and Burner draws that tree at chosen times, after which colour predicates find text and
 * shadow in the image. Times are seconds of the composition, and positions refer to a 1080 × 1920
 * frame.
 */
#include "composition/VideoEditor.h"
#include "media/render/FontFace.h"
#include "media/render/LayerRenderer.h"
#include "media/render/TextLayer.h"

#include "../media/OverlayPixels.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using namespace korvani;
using namespace korvani::test;

namespace {

constexpr Size frameSize{1080, 1920};

// `count` words of 0.3 s each from `start`, named w1, w2, …
std::vector<SubtitleEntry> words(size_t count, double start = 0.5)
{
    std::vector<SubtitleEntry> entries;
    // Words follow each other without gaps: from 0.5, w1 spans 0.5–0.8 and w2 0.8–1.1. One word's
    // end and the next one's start come from the same expression, so they are exactly equal.
    for (size_t i = 0; i < count; ++i)
        entries.push_back({start + 0.3 * double(i), start + 0.3 * double(i + 1), "w" + std::to_string(i + 1)});
    return entries;
}

// One build's layer tree together with the line it printed. The accessors rely on the tree's
// order: parent holds the video layer and then the overlay, and the overlay holds one text layer
// per caption.
struct Built {
    std::shared_ptr<Layer> video;
    std::shared_ptr<Layer> parent;
    std::string output;

    const Layer& overlay() const { return *parent->sublayers().at(1); }
    // The cast is to a reference, so a sublayer of another type throws std::bad_cast, and at()
    // throws for an index out of range.
    const TextLayer& text(size_t i) const { return dynamic_cast<const TextLayer&>(*overlay().sublayers().at(i)); }
    // What the renderer sees of a caption at composition time `t`.
    float opacity(size_t i, double t) const { return text(i).presentationOpacity(overlay().localTime(parent->localTime(t))); }
    // Time is converted one layer at a time, from composition to parent to overlay, before the
    // caption's animations are evaluated.
    double scale(size_t i, double t) const { return text(i).presentationScale(overlay().localTime(parent->localTime(t))); }
};

Built build(const std::vector<SubtitleEntry>& captions, const SubtitleSettings& settings = {})
{
    // The build prints its report to stdout. The capture has to be collected before the next
    // build, as GoogleTest allows only one stdout capture at a time.
    testing::internal::CaptureStdout();
    auto [video, parent] = VideoEditor().buildAnimationLayer(captions, settings);
    return {video, parent, testing::internal::GetCapturedStdout()};
}

SubtitleSettings yellowCaptions()
{
    SubtitleSettings settings;
    settings.textColorR = 1.0;
    settings.textColorG = 0.8;
    settings.textColorB = 0.0;
    return settings;
}

bool captionColour(QRgb p)
{
    // Matches the opaque pixels of yellowCaptions(): red 255, green 0.8 × 255 = 204 and blue 0,
    // each with a tolerance of 8. Translucent edge pixels fail the alpha test.
    return qAlpha(p) == 255 && qRed(p) >= 247 && std::abs(qGreen(p) - 204) <= 8 && qBlue(p) <= 8;
}

bool halfCovered(QRgb p) { return qAlpha(p) >= 128; }

// Draws the tree the way the export does, one renderer for a run of frames.
class Burner {
public:
    Burner(const Built& built, Size output = frameSize)
        : renderer_(std::make_shared<AnimationTool>(AnimationTool{built.video, built.parent}), frameSize, output),
          image_(int(output.width), int(output.height), QImage::Format_ARGB32_Premultiplied)
    {
        // A QImage created from a size has undefined contents, so it is cleared before the first
        // frame is drawn.
        image_.fill(Qt::transparent);
    }
    // Returns a reference to the one image that is reused for every frame. The next call draws
    // over it, so a caller that needs two frames, or outlives the Burner, must keep a copy.
    const QImage& at(double t)
    {
        drawn_ = renderer_.render(t, image_);
        return image_;
    }
    QRect drawn() const { return drawn_; }
    // Width of the half-covered pixels drawn at `t`.
    int widthAt(double t) { return boundsWhere(at(t), halfCovered, drawn_).width(); }

private:
    LayerRenderer renderer_;
    QImage image_;
    QRect drawn_;
};

// The caption box for font size 72 and position 0.85: height 4 × 72 = 288, top 72 + 0.85 × 1488 =
// 1336.8, and side margins of 75.6, which leave 1080 − 151.2 = 928.8.
QRectF defaultBox() { return {75.6, 72 + 0.85 * (1920 - 144 - 288), 928.8, 288}; }

} // namespace

TEST(GroupSubtitleEntries, GroupsByCountIntoOneToThreeWords)
{
    // The index is the number of words. Threes come first, and where they would leave a single
    // word over, the last four split into two pairs: 4 gives 2 + 2, 7 gives 3 + 2 + 2. Only a lone
    // word forms a caption of one.
    const std::vector<std::vector<size_t>> expected = {
        {}, {1}, {2}, {3}, {2, 2}, {3, 2}, {3, 3}, {3, 2, 2}, {3, 3, 2}, {3, 3, 3}, {3, 3, 2, 2},
    };
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        const auto entries = words(n);
        const auto captions = VideoEditor::groupSubtitleEntries(entries);
        ASSERT_EQ(captions.size(), expected[n].size());
        size_t first = 0;
        for (size_t c = 0; c < captions.size(); ++c) {
            // Walks the words caption by caption: for seven words the ranges are 0–2, 3–4 and 5–6.
            // Each caption takes its start from the first word of its range and its end from the
            // last.
            const size_t last = first + expected[n][c] - 1;
            std::string text = entries[first].text;
            for (size_t i = first + 1; i <= last; ++i)
                text += " " + entries[i].text;
            EXPECT_EQ(captions[c].text, text);
            EXPECT_EQ(captions[c].start, entries[first].start);
            EXPECT_EQ(captions[c].end, entries[last].end);
            first = last + 1;
        }
    }
    // Texts are joined as they are; neither gaps nor lengths split or join captions.
    const std::string longWord(200, 'x');
    // Four words still make two pairs, despite the four seconds between the first two and the 200
    // characters of the third.
    const auto captions = VideoEditor::groupSubtitleEntries(
        {{0, 1, " Hello,"}, {5, 6, "world "}, {6, 7, longWord}, {9, 9.5, ""}});
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].text, " Hello, world ");
    // The empty last word still counts: it adds the joining space and supplies the caption's end.
    EXPECT_EQ(captions[1].text, longWord + " ");
    EXPECT_EQ(captions[1].end, 9.5);
}

TEST(BuildAnimationLayer, PlacesTheCaptionBoxAndReportsItsTop)
{
    struct Case {
        double fontSize;
        double position;
        double top;
        const char* line;
    };
    // The box is four font sizes high and moves between margins of 72 at top and bottom. Size 120
    // at position 0.5 gives 72 + 0.5 × (1920 − 144 − 480) = 720; size 72 at position 1 gives 1560,
    // and 1560 + 288 ends 72 above the frame's edge.
    const Case cases[] = {
        {72, 0.85, 72 + 0.85 * (1920 - 144 - 288), "🎬 [CA] Building 2 subtitle layers  boxY=1336.8\n"},
        {72, 0, 72, "🎬 [CA] Building 2 subtitle layers  boxY=72.0\n"},
        {72, 1, 1560, "🎬 [CA] Building 2 subtitle layers  boxY=1560.0\n"},
        {120, 0.5, 72 + 0.5 * (1920 - 144 - 480), "🎬 [CA] Building 2 subtitle layers  boxY=720.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SubtitleSettings settings;
        settings.fontSize = c.fontSize;
        settings.verticalPosition = c.position;
        // Five words group into 3 + 2, the two layers that the printed line counts.
        const Built built = build(VideoEditor::groupSubtitleEntries(words(5)), settings);
        EXPECT_EQ(built.output, c.line);
        for (size_t i = 0; i < 2; ++i) {
            const Rect box = built.text(i).frame;
            EXPECT_NEAR(box.x, 75.6, 1e-9);
            EXPECT_NEAR(box.width, 928.8, 1e-9);
            EXPECT_DOUBLE_EQ(box.y, c.top);
            EXPECT_DOUBLE_EQ(box.height, 4 * c.fontSize);
        }
    }
    // Without captions the tree is still built and reported, and the overlay is simply empty.
    const Built empty = build({});
    EXPECT_EQ(empty.output, "🎬 [CA] Building 0 subtitle layers  boxY=1336.8\n");
    EXPECT_TRUE(empty.overlay().sublayers().empty());
}

TEST(BuildAnimationLayer, BuildsTheTreeWithOneStyledTextLayerPerCaption)
{
    SubtitleSettings settings = yellowCaptions();
    settings.fontPostscriptName = "DejaVuSerif-Italic";
    settings.fontSize = 64;
    settings.shadowColorR = 0.2;
    settings.shadowColorG = 0.1;
    settings.shadowColorB = 0.5;
    settings.shadowRadius = 12;
    const auto captions = VideoEditor::groupSubtitleEntries(words(7));
    const Built built = build(captions, settings);

    EXPECT_EQ(built.parent->frame, (Rect{0, 0, 1080, 1920}));
    EXPECT_EQ(built.parent->beginTime, AVCoreAnimationBeginTimeAtZero);
    ASSERT_EQ(built.parent->sublayers().size(), 2u);
    // The video comes before the overlay, the order that Built::overlay() depends on.
    EXPECT_EQ(built.parent->sublayers()[0], built.video);
    EXPECT_EQ(built.video->frame, (Rect{0, 0, 1080, 1920}));
    EXPECT_TRUE(built.video->sublayers().empty());
    EXPECT_TRUE(built.overlay().isGeometryFlipped);
    EXPECT_EQ(built.overlay().frame, (Rect{0, 0, 1080, 1920}));
    ASSERT_EQ(built.overlay().sublayers().size(), captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        const TextLayer& text = built.text(i);
        EXPECT_EQ(text.string.toStdString(), captions[i].text);
        EXPECT_EQ(text.font, "DejaVuSerif-Italic");
        EXPECT_EQ(text.fontSize, 64);
        EXPECT_EQ(text.foregroundColor, QColor::fromRgbF(1.0f, 0.8f, 0.0f));
        EXPECT_EQ(text.alignmentMode, TextAlignment::center);
        EXPECT_TRUE(text.isWrapped);
        EXPECT_EQ(text.contentsScale, 1.0);
        // The layer's own opacity is zero, so a caption shows only while its visibility animation,
        // a constant 1 to 1, is active. Fill mode removed adds nothing before or after that span.
        EXPECT_EQ(text.opacity, 0.0f);
        EXPECT_EQ(text.shadowColor, QColor::fromRgbF(0.2f, 0.1f, 0.5f));
        EXPECT_EQ(text.shadowOpacity, 0.85f);
        EXPECT_EQ(text.shadowRadius, 12);
        // The height is negative, yet the rendering test below expects the shadow to fall beneath
        // the text.
        EXPECT_EQ(text.shadowOffset, (Size{0, -2}));
        EXPECT_EQ(text.animationKeys(), (std::vector<std::string>{"visibility", "pop"}));
        const auto* visibility = dynamic_cast<const BasicAnimation*>(text.animation("visibility"));
        ASSERT_NE(visibility, nullptr);
        EXPECT_EQ(visibility->keyPath, "opacity");
        EXPECT_EQ(visibility->fromValue, 1.0);
        EXPECT_EQ(visibility->toValue, 1.0);
        EXPECT_EQ(visibility->fillMode, FillMode::removed);
        EXPECT_FALSE(visibility->isRemovedOnCompletion);
        const auto* pop = dynamic_cast<const KeyframeAnimation*>(text.animation("pop"));
        ASSERT_NE(pop, nullptr);
        EXPECT_EQ(pop->keyPath, "transform.scale");
        EXPECT_EQ(pop->values, (std::vector<double>{0.78, 1.08, 1.0}));
        // Each key time pairs with a value: scale 0.78 at the start, 1.08 at 55 % and 1.0 at the
        // end. Three keys make two segments, hence the two timing functions.
        EXPECT_EQ(pop->keyTimes, (std::vector<double>{0, 0.55, 1.0}));
        ASSERT_EQ(pop->timingFunctions.size(), 2u);
        EXPECT_EQ(pop->timingFunctions[0].x2, TimingFunction::easeOut().x2);
        EXPECT_EQ(pop->timingFunctions[1].x1, TimingFunction::easeInEaseOut().x1);
        EXPECT_EQ(pop->fillMode, FillMode::removed);
        EXPECT_FALSE(pop->isRemovedOnCompletion);
    }

    // Without shadow or pop nothing of either is set.
    settings.hasShadow = false;
    settings.hasPopAnimation = false;
    const Built plain = build(captions, settings);
    // An untouched layer supplies the expected values, so the test does not repeat what the
    // defaults are.
    const TextLayer defaults;
    for (size_t i = 0; i < captions.size(); ++i) {
        const TextLayer& text = plain.text(i);
        EXPECT_EQ(text.shadowOpacity, defaults.shadowOpacity);
        EXPECT_EQ(text.shadowColor, defaults.shadowColor);
        EXPECT_EQ(text.shadowRadius, defaults.shadowRadius);
        EXPECT_EQ(text.shadowOffset, defaults.shadowOffset);
        EXPECT_EQ(text.animationKeys(), (std::vector<std::string>{"visibility"}));
    }
}

TEST(BuildAnimationLayer, CaptionsShowExactlyOverTheirSpans)
{
    // The last two captions have no positive length. Both are given the minimum of 0.001 s from
    // their start, so they show over 2.0–2.001 and 3.0–3.001.
    const Built built = build({{0, 0.4, "first"}, {0.4, 1.0, "second"}, {2.0, 2.0, "instant"}, {3.0, 2.5, "backwards"}});
    // Core Animation reads a begin time of 0 as the current time, so a caption that starts at zero
    // needs this constant instead.
    EXPECT_EQ(built.text(0).animation("visibility")->beginTime, AVCoreAnimationBeginTimeAtZero);
    EXPECT_EQ(built.text(1).animation("visibility")->beginTime, 0.4);
    EXPECT_EQ(built.text(2).animation("visibility")->duration, 0.001);
    struct Case {
        size_t caption;
        double time;
        bool visible;
    };
    // Spans include their start and exclude their end: at 0.4 the first caption is gone and the
    // second is there, so adjoining captions neither overlap nor leave a gap.
    const Case cases[] = {
        {0, 0.0, true},    {0, 0.3999, true},  {0, 0.4, false},   {1, 0.3999, false}, {1, 0.4, true},
        {1, 0.9999, true}, {1, 1.0, false},    {2, 1.9999, false}, {2, 2.0, true},    {2, 2.0009, true},
        {2, 2.0011, false}, {3, 3.0, true},    {3, 3.0011, false}, {0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "caption " << c.caption << " at " << c.time);
        EXPECT_EQ(built.opacity(c.caption, c.time), c.visible ? 1.0f : 0.0f);
    }
}

TEST(BuildAnimationLayer, PopsOverAtMostAThirdOfASecondAndThenStaysAtFullSize)
{
    const Built built = build({{0.4, 0.6, "short"}, {1.0, 3.0, "long"}});
    struct Case {
        size_t caption;
        double begin;
        double popDuration;
    };
    // The pop lasts 0.35 s or the whole caption if that is shorter: 0.6 − 0.4 = 0.2 for the first,
    // 0.35 for the two-second one.
    for (const auto& c : {Case{0, 0.4, 0.2}, Case{1, 1.0, 0.35}}) {
        SCOPED_TRACE(c.caption);
        EXPECT_DOUBLE_EQ(built.text(c.caption).animation("pop")->duration, c.popDuration);
        EXPECT_NEAR(built.scale(c.caption, c.begin), 0.78, 1e-9);
        // The peak lies at 55 % of the pop, for the long caption at 1.0 + 0.55 × 0.35 = 1.1925 s.
        EXPECT_NEAR(built.scale(c.caption, c.begin + 0.55 * c.popDuration), 1.08, 1e-6);
        EXPECT_NEAR(built.scale(c.caption, c.begin + c.popDuration - 1e-6), 1.0, 1e-4);
        // From the pop's end the animation no longer applies and the layer's own scale does, which
        // makes the value exactly 1.
        EXPECT_EQ(built.scale(c.caption, c.begin + c.popDuration), 1.0);
        // Growing through the first segment, shrinking through the second.
        EXPECT_LT(built.scale(c.caption, c.begin + 0.2 * c.popDuration), built.scale(c.caption, c.begin + 0.4 * c.popDuration));
        EXPECT_GT(built.scale(c.caption, c.begin + 0.7 * c.popDuration), built.scale(c.caption, c.begin + 0.9 * c.popDuration));
    }
    // Sampling starts at 1.0 + 0.35 = 1.35, where the long caption's pop ends.
    for (double t = 1.35; t < 3.0; t += 0.05)
        EXPECT_EQ(built.scale(1, t), 1.0) << t;
}

TEST(CgColor, KeepsTheThreeChannelsAtFullOpacity)
{
    struct Case {
        const char* name;
        QColor in;
        QColor out;
    };
    // Alpha is always replaced by 1, and HSV input is converted, with hue 0 becoming pure red.
    // Channels outside 0–1 are kept without clamping, and an invalid colour turns into white.
    const Case cases[] = {
        {"translucent", QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f), QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f)},
        {"hsv", QColor::fromHsvF(0.0f, 1.0f, 1.0f), QColor::fromRgbF(1.0f, 0.0f, 0.0f)},
        {"beyond sRGB", QColor::fromRgbF(1.25f, -0.1f, 0.5f), QColor::fromRgbF(1.25f, -0.1f, 0.5f)},
        {"no colour", QColor(), QColor::fromRgbF(1.0f, 1.0f, 1.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor out = VideoEditor::cgColor(c.in);
        EXPECT_FLOAT_EQ(out.redF(), c.out.redF());
        EXPECT_FLOAT_EQ(out.greenF(), c.out.greenF());
        EXPECT_FLOAT_EQ(out.blueF(), c.out.blueF());
        EXPECT_EQ(out.alphaF(), 1.0f);
    }
}

TEST(CaptionRendering, DrawsTheCaptionColourInsideTheBoxOnlyDuringASpan)
{
    const auto captions = VideoEditor::groupSubtitleEntries(words(5));  // 0.5–1.4, 1.4–2.0
    Burner burner(build(captions, yellowCaptions()));
    // toAlignedRect() rounds outwards, so pixels on the box's fractional edges still count as
    // inside.
    const QRect box = defaultBox().toAlignedRect();
    // 1.39 and 1.4 lie on either side of the change from the first caption to the second; 1.99 is
    // just before the end, and 2.0 in the loop below is already outside.
    for (const double t : {0.55, 1.0, 1.39, 1.4, 1.99}) {
        SCOPED_TRACE(t);
        const QImage& image = burner.at(t);
        EXPECT_GT(countWhere(image, captionColour), 500);
        EXPECT_TRUE(box.contains(boundsWhere(image, captionColour)));
        // The rectangle reported by the renderer has to enclose everything it touched, shadow
        // included and not only the text.
        EXPECT_TRUE(burner.drawn().contains(boundsWhere(image, drawnAt)));
    }
    for (const double t : {0.0, 0.4999, 2.0, 2.5}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(countWhere(burner.at(t), drawnAt), 0);
        // With no caption showing, the renderer must also report that it drew nothing.
        EXPECT_TRUE(burner.drawn().isEmpty());
    }
}

TEST(CaptionRendering, TheShadowDarkensThePixelsUnderTheText)
{
    const auto captions = VideoEditor::groupSubtitleEntries(words(3));
    SubtitleSettings settings = yellowCaptions();
    settings.hasPopAnimation = false;
    settings.hasShadow = false;
    // The Burner is a temporary that dies with this statement, so the image is taken by value and
    // not by reference.
    const QImage plain = Burner(build(captions, settings)).at(1.0);
    settings.hasShadow = true;
    const QImage shadowed = Burner(build(captions, settings)).at(1.0);

    const QRect text = boundsWhere(plain, drawnAt);
    ASSERT_FALSE(text.isEmpty());
    const auto dark = [](QRgb p) { return qAlpha(p) >= 40 && qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    // Strips of six rows directly under and over the text. The lower one is empty in the plain
    // image, so dark pixels found there in the other image come from the shadow.
    const QRect below(text.left(), text.bottom() + 1, text.width(), 6);
    const QRect above(text.left(), text.top() - 6, text.width(), 6);
    EXPECT_EQ(countWhere(plain, drawnAt, below), 0);
    const int under = countWhere(shadowed, dark, below);
    EXPECT_GT(under, 200);
    // The offset carries the shadow down the picture.
    EXPECT_GT(under, 2 * countWhere(shadowed, dark, above));
    // The text itself stays on top.
    int covered = 0;
    // Compares only pixels fully covered by the caption colour, which must be identical with and
    // without the shadow. Blended edge pixels let the shadow through and are left out.
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (captionColour(plain.pixel(x, y))) {
                ++covered;
                EXPECT_EQ(shadowed.pixel(x, y), plain.pixel(x, y));
            }
    // Makes sure that the loop did compare pixels; with no match it would pass without testing
    // anything.
    EXPECT_GT(covered, 1000);
}

TEST(CaptionRendering, PopGrowsPastTheFinalWidthAndBackOnlyWhenOn)
{
    const std::vector<SubtitleEntry> captions{{1.0, 3.0, "Pop goes the caption"}};
    for (const bool pop : {true, false}) {
        SCOPED_TRACE(pop);
        SubtitleSettings settings = yellowCaptions();
        settings.hasPopAnimation = pop;
        Burner burner(build(captions, settings));
        // The pop is over at 1.35, so the width at 2.0 is the settled one that the others are
        // measured against.
        const int finalWidth = burner.widthAt(2.0);
        ASSERT_GT(finalWidth, 300);
        std::vector<int> widths;
        // One sample for each sixtieth of a second, so an index divided by 60 is the time since
        // the caption began.
        for (double t = 1.0; t < 1.35; t += 1.0 / 60)
            widths.push_back(burner.widthAt(t));
        const auto widest = std::max_element(widths.begin(), widths.end());
        if (pop) {
            EXPECT_NEAR(widths.front(), 0.78 * finalWidth, 0.02 * finalWidth);
            EXPECT_NEAR(*widest, 1.08 * finalWidth, 0.02 * finalWidth);
            EXPECT_NEAR(widths.back(), finalWidth, 0.02 * finalWidth);
            // Widest near 55 % of the pop, then narrowing back.
            EXPECT_NEAR(double(widest - widths.begin()) / 60, 0.55 * 0.35, 2.0 / 60);
            // The widths rise to the peak and fall after it without turning back; equal neighbours
            // are allowed in both directions.
            EXPECT_TRUE(std::is_sorted(widths.begin(), widest));
            EXPECT_TRUE(std::is_sorted(widest, widths.end(), std::greater<>()));
        } else {
            for (const int width : widths)
                EXPECT_EQ(width, finalWidth);
        }
        EXPECT_EQ(burner.widthAt(1.36), finalWidth);
    }
}

TEST(CaptionRendering, LongTextWrapsOntoFurtherLinesFromTheBoxTop)
{
    SubtitleSettings settings = yellowCaptions();
    settings.hasPopAnimation = false;
    const std::string text = "a caption far too long to fit on one line of the box wraps";
    const QImage image = Burner(build({{0.5, 2.0, text}}, settings)).at(1.0);
    const QRectF box = defaultBox();

    // Bands of rows holding caption colour, one per line.
    std::vector<QRect> lines;
    // Each row is examined as an image of its own, so the bounds found have y = 0 and are moved
    // back to row y before they are collected.
    for (int y = 0; y < image.height(); ++y) {
        const QRect row = boundsWhere(image.copy(0, y, image.width(), 1), captionColour);
        if (row.isEmpty())
            continue;
        const QRect placed = row.translated(0, y);
        // A row that touches the last band extends it, and a blank row in between starts a new
        // one: after a band ending at row 1400, row 1401 joins it and row 1402 opens the next.
        if (!lines.empty() && lines.back().bottom() >= y - 1)
            lines.back() |= placed;
        else
            lines.push_back(placed);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(lines.front().top(), box.top());
    // The first line has to start at the top of the box: at size 72 its ink begins less than 28.8
    // pixels below the edge.
    EXPECT_LT(lines.front().top(), box.top() + 0.4 * settings.fontSize);
    EXPECT_LE(lines.back().bottom(), box.bottom());
    for (const QRect& line : lines) {
        EXPECT_GE(line.left(), box.left());
        EXPECT_LE(line.right(), box.right());
        EXPECT_NEAR(line.center().x(), box.center().x(), 0.2 * settings.fontSize);  // centred
    }
    // Lines follow at the line spacing of the face drawn.
    const double pitch = double(lines.back().top() - lines.front().top()) / double(lines.size() - 1);
    const QFontMetricsF face(FontFace::named(settings.fontPostscriptName).font(settings.fontSize));
    // The pitch is the distance between the first and last tops divided by the gaps between lines.
    // The tolerance is needed because a line's top depends on how tall its letters are.
    EXPECT_NEAR(pitch, face.lineSpacing(), 0.15 * settings.fontSize);

    // Text taller than the box is cut at the box's bottom edge.
    const QImage overflowing = Burner(build({{0.5, 2.0, text + " " + text + " " + text}}, settings)).at(1.0);
    const QRect ink = boundsWhere(overflowing, captionColour);
    // Ink within one font size of the edge proves that the text reached it, so the next check
    // tests a real cut and not merely a short text.
    EXPECT_GT(ink.bottom(), box.bottom() - settings.fontSize);
    EXPECT_LE(ink.bottom(), box.bottom());
}

TEST(CaptionRendering, ASmallerOutputIsTheFullFrameScaledDown)
{
    const auto captions = VideoEditor::groupSubtitleEntries(words(3));
    const Built built = build(captions, yellowCaptions());
    for (const double t : {0.6, 1.2}) {  // during the pop and after it
        SCOPED_TRACE(t);
        // Both sides are divided by four, 1080 to 270 and 1920 to 480. The scaled picture is the
        // reference for the one rendered directly at that size.
        const QImage full = Burner(built).at(t).scaled(270, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        Burner small(built, {270, 480});
        const QImage& quarter = small.at(t);
        ASSERT_EQ(quarter.size(), full.size());
        const QRect a = boundsWhere(full, halfCovered), b = boundsWhere(quarter, halfCovered);
        EXPECT_NEAR(a.left(), b.left(), 2);
        EXPECT_NEAR(a.right(), b.right(), 2);
        EXPECT_NEAR(a.top(), b.top(), 2);
        EXPECT_NEAR(a.bottom(), b.bottom(), 2);
        // The same coverage, pixel for pixel up to the edges' anti-aliasing.
        double difference = 0, massFull = 0, massQuarter = 0;
        // Both captions with a margin of three pixels. Averaging over the whole frame would let
        // its empty area hide a difference.
        const QRect area = (a | b).adjusted(-3, -3, 3, 3);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                massFull += qAlpha(full.pixel(x, y));
                massQuarter += qAlpha(quarter.pixel(x, y));
                difference += std::abs(qAlpha(full.pixel(x, y)) - qAlpha(quarter.pixel(x, y)));
            }
        // The sum of alpha measures how much is covered, and the two may differ by 6 %. Text in
        // the wrong place could still pass this, which is why the mean difference per pixel is
        // limited to 20 of 255 as well.
        EXPECT_NEAR(massQuarter, massFull, 0.06 * massFull);
        EXPECT_LT(difference / (area.width() * area.height()), 20.0);
        EXPECT_TRUE(small.drawn().contains(b));
    }
}

TEST(CaptionRendering, AFrameWithAVisibleCaptionCostsLittle)
{
    // Thirty words of 0.3 s run from 0.5 to 9.5 without a gap, so a caption is visible in each
    // frame drawn below.
    const auto captions = VideoEditor::groupSubtitleEntries(words(30));
    Burner burner(build(captions, yellowCaptions()));
    const double start = threadCpuSeconds();
    int frames = 0;
    // About 9 × 30 = 270 frames, a number large enough to even out the cost of single ones.
    for (double t = 0.5; t < 9.5; t += 1.0 / 30, ++frames)
        burner.at(t);
    // A loose bound on the drawing thread's own time, which a busy machine does not stretch;
    // bench_layer_renderer measures the real figure.
    EXPECT_LT((threadCpuSeconds() - start) / frames, 0.03);
}
