#include "LayerRenderer.h"

#include "media/render/FontFace.h"
#include "media/render/GaussianBlur.h"
#include "media/render/Layer.h"
#include "media/render/TextLayer.h"

#include <QPainter>
#include <QTextLayout>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace korvani {

namespace {

// Rasterised captions kept per renderer; captions show one after another, so a few suffice.
constexpr size_t maxCachedRasters = 8;

// A text layer's drawing with its shadow, at `scale` pixels per layer unit and unscaled by
// animations. `offset` places the image's top-left corner from the layer's top-left corner,
// in image pixels.
struct Raster {
    QImage image;  // ARGB32 premultiplied; null when the layer draws nothing
    QPointF scale;
    QPointF offset;
    // Where the layer's top-left corner was on the overlay when it was drawn, and where the
    // image then lies on whole pixels: the layer drawn there again at its drawn scale is a blit.
    QPointF drawnAt;
    QPoint blitAt;
    uint64_t lastUsed = 0;
};

// Each channel of a premultiplied colour times coverage / 255.
QRgb timesCoverage(QRgb colour, uint coverage)
{
    QRgb result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((((colour >> shift) & 0xffu) * coverage + 127) / 255) << shift;
    return result;
}

QRect inkBounds(const QImage& image)
{
    const int width = image.width();
    int left = width, right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && qAlpha(line[first]) == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (qAlpha(line[last]) == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A stored or hand-built style can ask for any size; these bound the work and memory of one
// caption whatever it asks: the shadow's blur in pixels, and a line's width in layer units.
constexpr double maxShadowSigma = 32;
constexpr double maxLineWidth = 1 << 20;

// The text of `layer`, clipped to its bounds, drawn at `scale` with its top-left corner at
// `origin`, in a transparent image that covers `window` of that space.
QImage drawText(const TextLayer& layer, QPointF scale, QPointF origin, const QRect& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double width = std::min(layer.frame.width, maxLineWidth);
    const double height = layer.frame.height;

    QTextLayout layout(layer.string, FontFace::named(layer.font).font(layer.fontSize));
    QTextOption option(layer.alignmentMode == TextAlignment::center ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(layer.isWrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    // Lines below the bounds would be clipped away entirely.
    while (y < height) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(origin - QPointF(window.topLeft()));
    painter.scale(scale.x(), scale.y());
    painter.setClipRect(QRectF(0, 0, width, height));
    QColor colour = layer.foregroundColor.toRgb();
    colour.setAlphaF(layer.foregroundColor.alphaF());
    painter.setPen(colour);
    // Only the lines that reach into the window are drawn.
    const double top = (window.top() - origin.y()) / scale.y();
    const double bottom = (window.bottom() + 1 - origin.y()) / scale.y();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.y() + line.height() > top && line.y() < bottom)
            line.draw(&painter, {0, 0});
    }
    return image;
}

// The text with its shadow beneath, cropped to what holds drawing and to the part of the
// layer that can reach `visible` (the overlay, in the same space). `origin` is the layer's
// top-left corner within the first whole pixel.
Raster rasterise(const TextLayer& layer, QPointF scale, QPointF origin, const QRectF& visible)
{
    Raster raster;
    raster.scale = scale;
    if (layer.string.isEmpty())
        return raster;

    const bool hasShadow = layer.shadowOpacity > 0 && layer.shadowColor.alphaF() > 0;
    const double radius = hasShadow && layer.shadowRadius > 0 ? std::min(layer.shadowRadius, 2 * maxShadowSigma) : 0;
    const double sigmaX = std::min(radius / 2 * scale.x(), maxShadowSigma);
    const double sigmaY = std::min(radius / 2 * scale.y(), maxShadowSigma);
    // The offset is in the tree's unflipped space, where y grows upwards. A shadow moved past
    // the overlay's extent falls outside it whatever the text's place.
    const auto offsetPixels = [](double units, double scale, double extent) {
        return std::isfinite(units) ? static_cast<int>(std::round(std::clamp(units * scale, -extent, extent))) : 0;
    };
    const QPoint shift = hasShadow ? QPoint(offsetPixels(layer.shadowOffset.width, scale.x(), visible.width()),
                                            offsetPixels(-layer.shadowOffset.height, scale.y(), visible.height()))
                                   : QPoint();
    const int padX = hasShadow ? static_cast<int>(std::ceil(3 * sigmaX)) + std::abs(shift.x()) : 0;
    const int padY = hasShadow ? static_cast<int>(std::ceil(3 * sigmaY)) + std::abs(shift.y()) : 0;

    // Ink this far outside the overlay can still cast its shadow into it.
    const QRectF reach = visible.adjusted(-padX, -padY, padX, padY);
    const QRectF box(origin, QSizeF(layer.frame.width * scale.x(), layer.frame.height * scale.y()));
    const QRectF shown = box & reach;
    if (!(box.width() > 0 && box.height() > 0 && std::isfinite(box.width()) && std::isfinite(box.height()))
        || shown.isEmpty())
        return raster;
    const QRect window = shown.toAlignedRect();
    const QImage text = drawText(layer, scale, origin, window);
    const QRect ink = inkBounds(text);
    if (ink.isEmpty())
        return raster;
    const QRect area = ink.adjusted(-padX, -padY, padX, padY);

    raster.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    raster.image.fill(Qt::transparent);
    if (hasShadow) {
        QImage mask(area.size(), QImage::Format_Alpha8);
        mask.fill(0);
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(text.constScanLine(y));
            uchar* dst = mask.scanLine(y - area.top() + shift.y());
            for (int x = ink.left(); x <= ink.right(); ++x)
                dst[x - area.left() + shift.x()] = static_cast<uchar>(qAlpha(src[x]));
        }
        gaussianBlur(mask, sigmaX, sigmaY);
        QColor colour = layer.shadowColor.toRgb();
        colour.setAlphaF(std::clamp(layer.shadowColor.alphaF() * layer.shadowOpacity, 0.0f, 1.0f));
        const QRgb premultiplied = qPremultiply(colour.rgba());
        for (int y = 0; y < area.height(); ++y) {
            const uchar* src = mask.constScanLine(y);
            auto* dst = reinterpret_cast<QRgb*>(raster.image.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                dst[x] = timesCoverage(premultiplied, src[x]);
        }
    }
    QPainter painter(&raster.image);
    painter.drawImage(ink.topLeft() - area.topLeft(), text, ink);
    raster.offset = QPointF(area.topLeft() + window.topLeft()) - origin;
    return raster;
}

} // namespace

struct LayerRenderer::Impl {
    std::shared_ptr<const AnimationTool> tool;
    Size renderSize;
    Size outputSize;
    // Owned by the thread that renders.
    std::unordered_map<const TextLayer*, Raster> rasters;
    uint64_t frame = 0;
    QRect lastDrawn;

    // `visible`: the overlay in raster pixels from the layer's top-left corner.
    const Raster& rasterFor(const TextLayer& layer, QPointF scale, QPointF topLeft, const QRectF& visible);
    void draw(const Layer& layer, double superlayerTime, const QTransform& sublayerSpace, float inheritedOpacity,
              std::optional<QPainter>& painter, QImage& overlay, QRect& drawn);
    void evictUnused();
};

const Raster& LayerRenderer::Impl::rasterFor(const TextLayer& layer, QPointF scale, QPointF topLeft,
                                             const QRectF& visible)
{
    auto found = rasters.find(&layer);
    if (found == rasters.end()) {
        const QPointF whole(std::floor(topLeft.x()), std::floor(topLeft.y()));
        const QPointF origin = topLeft - whole;
        Raster raster = rasterise(layer, scale, origin, visible.translated(origin));
        raster.drawnAt = topLeft;
        if (!raster.image.isNull())
            raster.blitAt = (topLeft + raster.offset).toPoint();
        found = rasters.emplace(&layer, std::move(raster)).first;
    }
    found->second.lastUsed = frame;
    return found->second;
}

void LayerRenderer::Impl::draw(const Layer& layer, double superlayerTime, const QTransform& sublayerSpace,
                               float inheritedOpacity, std::optional<QPainter>& painter, QImage& overlay,
                               QRect& drawn)
{
    if (&layer == tool->videoLayer.get())
        return;
    const double time = layer.localTime(superlayerTime);
    const float opacity = inheritedOpacity * layer.presentationOpacity(time);
    if (opacity <= 0)
        return;
    const double scale = layer.presentationScale(time);
    const Rect& f = layer.frame;
    const double cx = f.width / 2, cy = f.height / 2;
    // Bounds → superlayer: scaled about the centre, placed at the frame's origin.
    const QTransform toOverlay = QTransform::fromTranslate(-cx, -cy) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(f.x + cx, f.y + cy) * sublayerSpace;

    if (const auto* text = dynamic_cast<const TextLayer*>(&layer)) {
        const QRectF box = toOverlay.mapRect(QRectF(0, 0, f.width, f.height));
        // Pixels per layer unit at scale 1; the drawing is no finer than contentsScale asks.
        const QPointF unit(std::abs(sublayerSpace.m11()), std::abs(sublayerSpace.m22()));
        const QPointF rasterScale(std::min(unit.x(), text->contentsScale), std::min(unit.y(), text->contentsScale));
        const QPointF unscaledTopLeft = box.center() - QPointF(cx * unit.x(), cy * unit.y());
        const bool placed = std::isfinite(unscaledTopLeft.x()) && std::isfinite(unscaledTopLeft.y())
            && std::isfinite(box.width()) && std::isfinite(box.height()) && unit.x() > 0 && unit.y() > 0;
        // Only what lies on the overlay at scale 1 is rasterised (the overlay below is in raster
        // pixels from the layer's top-left corner): a box within the overlay loses nothing, as
        // the pop scales it about its centre.
        const QPointF ratio(rasterScale.x() / unit.x(), rasterScale.y() / unit.y());
        const QRectF visible(-unscaledTopLeft.x() * ratio.x(), -unscaledTopLeft.y() * ratio.y(),
                             overlay.width() * ratio.x(), overlay.height() * ratio.y());
        const Raster* raster = placed ? &rasterFor(*text, rasterScale, unscaledTopLeft, visible) : nullptr;
        if (raster && !raster->image.isNull()) {
            if (!painter)
                painter.emplace(&overlay);
            painter->setOpacity(std::min(opacity, 1.0f));
            QRectF target;
            if (scale == 1 && raster->scale == unit && box.topLeft() == raster->drawnAt) {
                target = QRectF(raster->blitAt, raster->image.size());
                painter->drawImage(raster->blitAt, raster->image);
            } else {
                const double fx = unit.x() * scale / raster->scale.x();
                const double fy = unit.y() * scale / raster->scale.y();
                target = QRectF(box.left() + raster->offset.x() * fx, box.top() + raster->offset.y() * fy,
                                raster->image.width() * fx, raster->image.height() * fy);
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, raster->image);
            }
            drawn |= target.toAlignedRect() & overlay.rect();
        }
    }

    const QTransform flip = layer.isGeometryFlipped ? QTransform(1, 0, 0, -1, 0, f.height) : QTransform();
    for (const auto& sublayer : layer.sublayers())
        draw(*sublayer, time, flip * toOverlay, opacity, painter, overlay, drawn);
}

void LayerRenderer::Impl::evictUnused()
{
    while (rasters.size() > maxCachedRasters) {
        auto oldest = rasters.begin();
        for (auto it = rasters.begin(); it != rasters.end(); ++it)
            if (it->second.lastUsed < oldest->second.lastUsed)
                oldest = it;
        rasters.erase(oldest);
    }
}

LayerRenderer::LayerRenderer(std::shared_ptr<const AnimationTool> tool, Size renderSize, Size outputSize)
    : impl_(std::make_unique<Impl>())
{
    impl_->tool = std::move(tool);
    impl_->renderSize = renderSize;
    impl_->outputSize = outputSize;
}

LayerRenderer::~LayerRenderer() = default;

QRect LayerRenderer::render(double seconds, QImage& overlay)
{
    Q_ASSERT(overlay.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect stale = impl_->lastDrawn & overlay.rect();
    for (int y = stale.top(); y <= stale.bottom(); ++y)
        std::memset(overlay.scanLine(y) + stale.left() * 4, 0, static_cast<size_t>(stale.width()) * 4);
    impl_->lastDrawn = QRect();
    ++impl_->frame;
    if (!impl_->tool || !impl_->tool->parentLayer || impl_->renderSize.width <= 0 || impl_->renderSize.height <= 0)
        return {};

    // The tree's space has its origin at the bottom-left corner and y growing upwards.
    const double sx = impl_->outputSize.width / impl_->renderSize.width;
    const double sy = impl_->outputSize.height / impl_->renderSize.height;
    const QTransform treeSpace(sx, 0, 0, -sy, 0, impl_->outputSize.height);
    std::optional<QPainter> painter;
    QRect drawn;
    impl_->draw(*impl_->tool->parentLayer, seconds, treeSpace, 1.0f, painter, overlay, drawn);
    painter.reset();
    impl_->evictUnused();
    impl_->lastDrawn = drawn;
    return drawn;
}

} // namespace korvani
