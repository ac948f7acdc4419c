#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvani {

// Stands for time zero of the video timeline in a begin time (a plain 0 would be read as
// "now" by the layer model this mirrors). Layers and animations treat it as 0 s.
inline constexpr double AVCoreAnimationBeginTimeAtZero = 1e-100;

// Seconds on a layer's timeline for a begin time, resolving the constant above.
inline double resolvedBeginTime(double beginTime)
{
    return beginTime == AVCoreAnimationBeginTimeAtZero ? 0.0 : beginTime;
}

// A cubic Bézier pacing curve from (0, 0) to (1, 1) through two control points.
struct TimingFunction {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }

    // The curve's y where its x is `progress` (0…1).
    double operator()(double progress) const;
};

// What an animation shows outside its active span [begin, begin + duration).
enum class FillMode { removed, forwards, backwards, both };

// An animation of one scalar property ("opacity", "transform.scale") of a layer.
class Animation {
public:
    virtual ~Animation() = default;

    std::string keyPath;
    double beginTime = 0;  // on the layer's timeline
    double duration = 0;
    FillMode fillMode = FillMode::removed;
    // A completed animation that is removed no longer fills forwards.
    bool isRemovedOnCompletion = true;

    // The value at `time` on the layer's timeline, or none where the model value applies.
    std::optional<double> value(double time) const;

protected:
    // The value at `progress` 0…1 of the active span.
    virtual double valueAt(double progress) const = 0;
};

class BasicAnimation : public Animation {
public:
    double fromValue = 0;
    double toValue = 0;
    TimingFunction timingFunction = TimingFunction::linear();

protected:
    double valueAt(double progress) const override;
};

// Values at key times (fractions of the duration, ascending from 0 to 1; spread evenly when
// there is not one per value). Segment i runs from key time i to i + 1, paced by
// timingFunctions[i] (linear when missing).
class KeyframeAnimation : public Animation {
public:
    std::vector<double> values;
    std::vector<double> keyTimes;
    std::vector<TimingFunction> timingFunctions;

protected:
    double valueAt(double progress) const override;
};

} // namespace korvani
