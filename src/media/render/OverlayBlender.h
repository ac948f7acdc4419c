#pragma once

#include <QImage>
#include <QRect>

extern "C" {
#include <libavutil/frame.h>
}

namespace korvani {

// Composites the `area` of an ARGB32-premultiplied overlay of the frame's size over a
// yuv420p frame, in the frame's own colour matrix (BT.601 or BT.709, limited range).
void blendOverlay(AVFrame& frame, const QImage& overlay, QRect area);

} // namespace korvani
