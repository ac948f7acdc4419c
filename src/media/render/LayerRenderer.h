#pragma once

#include "media/model/Geometry.h"
#include "media/model/VideoComposition.h"

#include <QImage>
#include <QRect>

#include <memory>

namespace korvani {

// Draws an animation tool's layer tree, everything but the video layer, at a composition
// time. Caches what does not change between frames. Used by one thread at a time.
class LayerRenderer {
public:
    // `outputSize` may differ from the tree's size (the player renders smaller); the tree is scaled.
    LayerRenderer(std::shared_ptr<const AnimationTool> tool, Size renderSize, Size outputSize);
    ~LayerRenderer();

    // Clears `overlay` (ARGB32 premultiplied, the output size) where it drew last time and draws
    // the tree at `seconds`. Returns the area that holds drawing, empty when nothing is visible.
    QRect render(double seconds, QImage& overlay);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvani
