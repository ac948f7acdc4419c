#pragma once

#include "media/model/Geometry.h"
#include "media/model/MediaTime.h"

#include <memory>
#include <vector>

namespace korvani {

class Layer;

// The picture of one composition track drawn through `transform` from time `at` on.
struct VideoCompositionLayerInstruction {
    int32_t trackID = 0;
    AffineTransform transform;
    MediaTime at = MediaTime::zero();
};

struct VideoCompositionInstruction {
    TimeRange timeRange;
    std::vector<VideoCompositionLayerInstruction> layerInstructions;
};

// Draws each composed frame into `videoLayer` and renders the tree of `parentLayer` over it.
struct AnimationTool {
    std::shared_ptr<Layer> videoLayer;
    std::shared_ptr<Layer> parentLayer;
};

struct VideoComposition {
    Size renderSize;
    MediaTime frameDuration;
    std::vector<VideoCompositionInstruction> instructions;
    std::shared_ptr<const AnimationTool> animationTool;
};

} // namespace korvani
