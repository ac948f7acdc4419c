/*
 * Paints a rounded rectangle with a two-colour gradient as a Qt Quick item. The setters store a
 * value only when it differs and then go through changed(), which notifies bindings and schedules
 * a repaint; paint() works from the stored values.
 */
#include "GradientFill.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvani {

GradientFill::GradientFill(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GradientFill::changed()
{
    emit appearanceChanged();
    update();
}

void GradientFill::setStartColor(const QColor& color)
{
    if (startColor_ != color) {
        startColor_ = color;
        changed();
    }
}

void GradientFill::setEndColor(const QColor& color)
{
    if (endColor_ != color) {
        endColor_ = color;
        changed();
    }
}

void GradientFill::setRadius(qreal radius)
{
    if (radius_ != radius) {
        radius_ = radius;
        changed();
    }
}

void GradientFill::setDirection(Direction direction)
{
    if (direction_ != direction) {
        direction_ = direction;
        changed();
    }
}

void GradientFill::paint(QPainter* painter)
{
    const QRectF rect(0, 0, width(), height());
    if (rect.isEmpty())
        return;
    // On a 200 × 100 item the gradient runs from (0, 0) to (200, 100) when diagonal and to (200,
    // 0) when horizontal.
    const QPointF end = direction_ == Direction::Diagonal ? rect.bottomRight() : QPointF(rect.right(), 0);
    QLinearGradient gradient(QPointF(0, 0), end);
    gradient.setColorAt(0, startColor_);
    gradient.setColorAt(1, endColor_);
    // The radius is held to half the shorter side: 80 on a 200 × 100 item becomes 50, which rounds
    // the short ends fully.
    const qreal r = std::min({radius_, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, gradient);
}

} // namespace korvani
