#pragma once

// Reading what a layer renderer drew into an ARGB32-premultiplied overlay.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <functional>

namespace korvani::test {

// The smallest rectangle holding every pixel of `area` (all by default) that `matches`, empty
// when none does.
inline QRect boundsWhere(const QImage& image, const std::function<bool(QRgb)>& matches, QRect area = {})
{
    area = area.isNull() ? image.rect() : area & image.rect();
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!matches(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

inline int countWhere(const QImage& image, const std::function<bool(QRgb)>& matches, QRect area = {})
{
    area = area.isNull() ? image.rect() : area & image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            count += matches(line[x]);
    }
    return count;
}

inline bool drawnAt(QRgb pixel) { return qAlpha(pixel) > 0; }

} // namespace korvani::test
