/*
 * Keeps a layer's animations in the order they were attached and works out the opacity and scale
 * to show at a time. Both presentation methods go through animatedValue and fall back to the model
 * value when it yields nothing.
 */
#include "Layer.h"

#include <algorithm>

namespace korvani {

void Layer::add(std::shared_ptr<const Animation> animation, const std::string& key)
{
    // Erasing first and appending after moves a replaced key to the end, where it outranks the
    // older animations.
    std::erase_if(animations_, [&](const auto& entry) { return entry.first == key; });
    animations_.emplace_back(key, std::move(animation));
}

const Animation* Layer::animation(const std::string& key) const
{
    const auto found = std::find_if(animations_.begin(), animations_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    return found == animations_.end() ? nullptr : found->second.get();
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, animation] : animations_)
        keys.push_back(key);
    return keys;
}

std::optional<double> Layer::animatedValue(const std::string& keyPath, double time) const
{
    // Searched from the newest back; one with no value at `time` lets an earlier one show.
    for (auto entry = animations_.rbegin(); entry != animations_.rend(); ++entry) {
        if (entry->second->keyPath != keyPath)
            continue;
        if (const auto value = entry->second->value(time))
            return value;
    }
    return std::nullopt;
}

float Layer::presentationOpacity(double time) const
{
    return static_cast<float>(animatedValue("opacity", time).value_or(opacity));
}

double Layer::presentationScale(double time) const
{
    return animatedValue("transform.scale", time).value_or(1.0);
}

} // namespace korvani
