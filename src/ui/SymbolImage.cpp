/*
 * Paints a named SVG from the application's resources as a single-colour image. The setters ignore
 * an unchanged value; a new name or colour asks for a repaint, while a new size only changes the
 * implicit size. The SVG is loaded afresh on each paint, so no rendered picture is kept between
 * paints.
 */
#include "SymbolImage.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>

namespace korvani {

SymbolImage::SymbolImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(size_, size_);
}

void SymbolImage::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
    update();
}

void SymbolImage::setColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void SymbolImage::setSize(qreal size)
{
    if (size_ == size)
        return;
    size_ = size;
    setImplicitSize(size, size);
    emit sizeChanged();
}

void SymbolImage::paint(QPainter* painter)
{
    QSvgRenderer renderer(QStringLiteral(":/Korvani/Ui/icons/%1.svg").arg(name_));
    if (!renderer.isValid() || width() <= 0 || height() <= 0)
        return;
    // Draw the shape, then keep its coverage and take the colour: the symbol is one colour.
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a fractional size is still covered: 13 points at a scale of 1.25 make
    // 16.25, so the image is 17 pixels wide.
    QImage image(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, image.width(), image.height()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color_);
    }
    image.setDevicePixelRatio(scale);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace korvani
