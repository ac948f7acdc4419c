// The caption members of VideoEditor: grouping words into captions and the layer tree that
// burns them into the exported picture.
#include "VideoEditor.h"

#include "base/Format.h"
#include "media/render/Layer.h"
#include "media/render/TextLayer.h"

#include <algorithm>
#include <iostream>

namespace korvani {

namespace {

// Captions of three words, two and two for the last four, one only for a single word.
std::vector<size_t> groupSizes(size_t count)
{
    std::vector<size_t> sizes;
    // Four words left are split 2 and 2, since taking three would strand a single word. So 7 words
    // give 3, 2, 2 and 8 give 3, 3, 2; no words give an empty list.
    while (count > 0) {
        if (count <= 3) {
            sizes.push_back(count);
            break;
        }
        if (count == 4) {
            sizes.insert(sizes.end(), {2, 2});
            break;
        }
        sizes.push_back(3);
        count -= 3;
    }
    return sizes;
}

} // namespace

// A caption runs from the start of its first word to the end of its last, pauses between them
// included. The group sizes add up to the number of entries, which keeps the indexing in range; no
// entries give no captions.
std::vector<SubtitleEntry> VideoEditor::groupSubtitleEntries(const std::vector<SubtitleEntry>& entries)
{
    std::vector<SubtitleEntry> captions;
    size_t first = 0;
    for (const size_t size : groupSizes(entries.size())) {
        SubtitleEntry caption{entries[first].start, entries[first + size - 1].end, entries[first].text};
        for (size_t i = first + 1; i < first + size; ++i)
            caption.text += " " + entries[i].text;
        captions.push_back(std::move(caption));
        first += size;
    }
    return captions;
}

QColor VideoEditor::cgColor(const QColor& color)
{
    // An invalid colour becomes opaque white. A valid one gets alpha 1 below, so a shadow's
    // transparency comes from shadowOpacity alone.
    if (!color.isValid())
        return QColor::fromRgbF(1, 1, 1, 1);
    // Extended RGB is kept as it is, because toRgb() would clamp components outside 0 to 1.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), 1);
}

Rect VideoEditor::captionBox(double fontSize, double verticalPosition) const
{
    const double W = targetSize_.width;
    const double H = targetSize_.height;
    const double h = 4 * fontSize;
    // Positions 0 to 1 slide the box between margins of 72. With H = 1920 and a font size of 60, h
    // is 240, so y runs from 72 to 72 + 1536 = 1608, where the box ends at 1848, again 72 from the
    // edge.
    const double y = 72 + verticalPosition * (H - 144 - h);
    const double w = 0.86 * W;
    return {(W - w) / 2, y, w, h};
}

std::pair<std::shared_ptr<Layer>, std::shared_ptr<Layer>> VideoEditor::buildAnimationLayer(
    const std::vector<SubtitleEntry>& subtitleEntries, const SubtitleSettings& settings) const
{
    const double W = targetSize_.width;
    const double H = targetSize_.height;
    auto videoLayer = std::make_shared<Layer>();
    videoLayer->frame = {0, 0, W, H};
    auto overlayLayer = std::make_shared<Layer>();
    overlayLayer->frame = {0, 0, W, H};
    overlayLayer->isGeometryFlipped = true;

    const QColor textColor = cgColor(settings.textColor());
    const QColor shadowColor = settings.hasShadow
        ? cgColor(settings.shadowColor())
        : QColor();

    const Rect box = captionBox(settings.fontSize, settings.verticalPosition);

    std::cout << "🎬 [CA] Building " << subtitleEntries.size() << " subtitle layers  boxY=" << formatDouble(box.y)
              << std::endl;

    for (const auto& entry : subtitleEntries) {
        auto text = std::make_shared<TextLayer>();
        text->string = QString::fromStdString(entry.text);
        text->font = settings.fontPostscriptName;
        text->fontSize = settings.fontSize;
        text->foregroundColor = textColor;
        text->alignmentMode = TextAlignment::center;
        text->isWrapped = true;
        text->contentsScale = 1.0;
        text->frame = box;
        if (settings.hasShadow) {
            text->shadowColor = shadowColor;
            text->shadowOpacity = 0.85f;
            text->shadowRadius = settings.shadowRadius;
            text->shadowOffset = {0, -2};
        }
        // Hidden by default: the visibility animation holds the opacity at 1 for its duration, and
        // its fill mode leaves no effect outside that time.
        text->opacity = 0;

        // An entry whose end is not after its start still gets a duration of one millisecond.
        const double d = std::max(entry.end - entry.start, 0.001);
        // In Core Animation a begin time of 0 means the current time, so a caption that starts at
        // zero takes the constant instead.
        const double begin = entry.start > 0 ? entry.start : AVCoreAnimationBeginTimeAtZero;

        auto visibility = std::make_shared<BasicAnimation>();
        visibility->keyPath = "opacity";
        visibility->fromValue = 1.0f;
        visibility->toValue = 1.0f;
        visibility->beginTime = begin;
        visibility->duration = d;
        visibility->fillMode = FillMode::removed;
        visibility->isRemovedOnCompletion = false;
        text->add(visibility, "visibility");

        if (settings.hasPopAnimation) {
            auto pop = std::make_shared<KeyframeAnimation>();
            pop->keyPath = "transform.scale";
            pop->values = {0.78, 1.08, 1.0};
            pop->keyTimes = {0, 0.55, 1.0};
            pop->timingFunctions = {TimingFunction::easeOut(), TimingFunction::easeInEaseOut()};
            pop->beginTime = begin;
            // A caption shorter than 0.35 s squeezes the whole pop into its own length, so it
            // still settles at scale 1. At full length the 1.08 peak comes at 0.55 × 0.35 = 0.1925
            // s.
            pop->duration = std::min(0.35, d);
            pop->fillMode = FillMode::removed;
            pop->isRemovedOnCompletion = false;
            text->add(pop, "pop");
        }
        overlayLayer->addSublayer(std::move(text));
    }

    auto parentLayer = std::make_shared<Layer>();
    parentLayer->frame = {0, 0, W, H};
    parentLayer->beginTime = AVCoreAnimationBeginTimeAtZero;
    // The picture goes in before the overlay, so the captions lie above it.
    parentLayer->addSublayer(videoLayer);
    parentLayer->addSublayer(std::move(overlayLayer));
    return {videoLayer, parentLayer};
}

} // namespace korvani
