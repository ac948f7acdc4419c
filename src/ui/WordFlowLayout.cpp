/*
 * Wraps child items into rows. A change of spacing, children or size calls polish(), and Qt Quick
 * then runs updatePolish() before the next frame, one pass for however many changes came in. That
 * pass measures the visible children, publishes the implicit size from sizeThatFits() and moves
 * the children to the origins from placeSubviews(). Both functions repeat the same wrapping rule
 * and must stay in step, or the published height would not match the rows.
 */
#include "WordFlowLayout.h"

#include <algorithm>

namespace korvani {

WordFlowLayout::WordFlowLayout(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void WordFlowLayout::setHSpacing(qreal spacing)
{
    if (hSpacing_ == spacing)
        return;
    hSpacing_ = spacing;
    emit hSpacingChanged();
    polish();
}

void WordFlowLayout::setVSpacing(qreal spacing)
{
    if (vSpacing_ == spacing)
        return;
    vSpacing_ = spacing;
    emit vSpacingChanged();
    polish();
}

QSizeF WordFlowLayout::sizeThatFits(std::optional<qreal> proposedWidth, const std::vector<QSizeF>& sizes,
                                    qreal hSpacing, qreal vSpacing)
{
    const qreal width = proposedWidth.value_or(400);
    qreal x = 0, y = 0, rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // The x > 0 test keeps a child wider than the row from leaving an empty row above it. With
        // width 100, spacing 10 and children 60, 30 and 20 wide, the second ends at exactly 100
        // and stays, while the third would start at 110 and wraps.
        if (x + size.width() > width && x > 0) {
            y += rowHeight + vSpacing;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + hSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The loop adds a row's height only when it wraps, so the last row is added here. No children
    // give a height of 0.
    return {width, y + rowHeight};
}

std::vector<QPointF> WordFlowLayout::placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& sizes,
                                                   qreal hSpacing, qreal vSpacing)
{
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& size : sizes) {
        if (x + size.width() > bounds.right() && x > bounds.left()) {
            y += rowHeight + vSpacing;
            x = bounds.left();
            rowHeight = 0;
        }
        origins.emplace_back(x, y);
        x += size.width() + hSpacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return origins;
}

std::vector<QQuickItem*> WordFlowLayout::laidOutChildren() const
{
    std::vector<QQuickItem*> items;
    for (QQuickItem* child : childItems()) {
        // A Repeater sits among the items it makes; it is not one of them.
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items.push_back(child);
    }
    return items;
}

void WordFlowLayout::updatePolish()
{
    const auto items = laidOutChildren();
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem* item : items)
        sizes.emplace_back(item->implicitWidth(), item->implicitHeight());

    // Only a width set from outside is proposed; one that merely follows the implicit width would
    // feed this layout's own result back into it.
    const auto proposedWidth = widthValid() ? std::optional<qreal>(width()) : std::nullopt;
    const QSizeF size = sizeThatFits(proposedWidth, sizes, hSpacing_, vSpacing_);
    // Must come before the bounds are read: an item without a set size takes its implicit size
    // here, so width() and height() below are already the new ones.
    setImplicitSize(size.width(), size.height());

    const auto origins = placeSubviews(QRectF(0, 0, width(), height()), sizes, hSpacing_, vSpacing_);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->setPosition(origins[i]);
        items[i]->setSize(sizes[i]);
    }
}

void WordFlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem* child = data.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void WordFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the rows as they are.
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

} // namespace korvani
