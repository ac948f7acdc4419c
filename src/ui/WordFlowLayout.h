#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace korvani {

// Lays its children out left to right in rows, wrapping before a child that would cross the
// right edge. Each child is measured by its implicit size on every pass; nothing is cached.
class WordFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal hSpacing READ hSpacing WRITE setHSpacing NOTIFY hSpacingChanged)
    Q_PROPERTY(qreal vSpacing READ vSpacing WRITE setVSpacing NOTIFY vSpacingChanged)

public:
    explicit WordFlowLayout(QQuickItem* parent = nullptr);

    qreal hSpacing() const { return hSpacing_; }
    void setHSpacing(qreal spacing);
    qreal vSpacing() const { return vSpacing_; }
    void setVSpacing(qreal spacing);

    // The size the rows need: the proposed width (400 without one) by the rows' height.
    static QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const std::vector<QSizeF>& sizes,
                               qreal hSpacing, qreal vSpacing);
    // The top-leading corner of each child, in order, within the granted bounds.
    static std::vector<QPointF> placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& sizes,
                                              qreal hSpacing, qreal vSpacing);

signals:
    void hSpacingChanged();
    void vSpacingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    std::vector<QQuickItem*> laidOutChildren() const;

    qreal hSpacing_ = 0;
    qreal vSpacing_ = 0;
};

} // namespace korvani
