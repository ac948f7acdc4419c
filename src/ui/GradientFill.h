#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvani {

// A rounded rectangle filled with a two-stop linear gradient, either from the top-leading to the
// bottom-trailing corner or from the left edge to the right edge. Qt Quick's own gradients run
// only vertically or horizontally.
class GradientFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(Direction direction READ direction WRITE setDirection NOTIFY appearanceChanged)

public:
    enum class Direction { Diagonal, Horizontal };
    Q_ENUM(Direction)

    explicit GradientFill(QQuickItem* parent = nullptr);

    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    Direction direction() const { return direction_; }
    void setDirection(Direction direction);

    void paint(QPainter* painter) override;

signals:
    void appearanceChanged();

private:
    void changed();

    QColor startColor_ = Qt::white;
    QColor endColor_ = Qt::white;
    qreal radius_ = 0;
    Direction direction_ = Direction::Diagonal;
};

} // namespace korvani
