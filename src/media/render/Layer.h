#pragma once

#include "media/render/Animation.h"
#include "media/model/Geometry.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvani {

// A rectangle of a layer tree with its own timeline and animated opacity and scale. A
// layer's frame is in its superlayer's coordinates, whose y axis points up from the bottom
// edge unless the superlayer is geometry-flipped (each flip turns the axis over again).
// Built on one thread, then only read: renderers on several threads may draw one tree.
class Layer {
public:
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Rect frame;
    bool isGeometryFlipped = false;
    // Where the layer's timeline starts on its superlayer's timeline.
    double beginTime = 0;
    // The model value, shown wherever no "opacity" animation applies. Multiplies down the tree.
    float opacity = 1;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer) { sublayers_.push_back(std::move(layer)); }

    // Attaches `animation` under `key`, replacing the one held under that key.
    void add(std::shared_ptr<const Animation> animation, const std::string& key);
    const Animation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // This layer's time for a time on its superlayer's timeline.
    double localTime(double superlayerTime) const { return superlayerTime - resolvedBeginTime(beginTime); }
    // Values shown at `time` on this layer's timeline: the last attached animation of the key
    // path that applies then, else the model value (scale 1, about the layer's centre).
    float presentationOpacity(double time) const;
    double presentationScale(double time) const;

private:
    std::optional<double> animatedValue(const std::string& keyPath, double time) const;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::vector<std::pair<std::string, std::shared_ptr<const Animation>>> animations_;
};

} // namespace korvani
