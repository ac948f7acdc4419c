/*
 * Evaluates scalar animations at a given time. Animation::value applies the fill rules outside the
 * active span and inside it passes a progress from 0 to 1 to the subclass, which bends it through
 * a TimingFunction and interpolates. Evaluation changes no state, so times may be asked for in any
 * order.
 */
#include "Animation.h"

#include <algorithm>
#include <cmath>

namespace korvani {

namespace {

// One coordinate of the Bézier with end points 0 and 1 and control coordinates c1, c2.
double bezier(double c1, double c2, double t)
{
    const double u = 1 - t;
    return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// The derivative of bezier() with respect to t, which the Newton steps divide by.
double bezierSlope(double c1, double c2, double t)
{
    const double u = 1 - t;
    return 3 * u * u * c1 + 6 * u * t * (c2 - c1) + 3 * t * t * (1 - c2);
}

} // namespace

double TimingFunction::operator()(double progress) const
{
    const double x = std::clamp(progress, 0.0, 1.0);
    // x(t) rises monotonically for control x in 0…1: Newton steps, bisection when they stall.
    double t = x;
    // Solves x(t) = progress, then returns y(t). For linear() both coordinates follow the same
    // curve, so the result is the progress itself, within the tolerance.
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, t) - x;
        if (std::fabs(error) < 1e-9)
            return bezier(y1, y2, t);
        const double slope = bezierSlope(x1, x2, t);
        // Dividing by a slope near zero would throw t far off, so bisection takes over.
        if (std::fabs(slope) < 1e-6)
            break;
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    double lo = 0, hi = 1;
    t = x;
    // Halving brings the bracket below 1e-12 in about 40 rounds.
    for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
        if (bezier(x1, x2, t) < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return bezier(y1, y2, t);
}

std::optional<double> Animation::value(double time) const
{
    const double begin = resolvedBeginTime(beginTime);
    const double end = begin + duration;
    if (time < begin) {
        if (fillMode == FillMode::backwards || fillMode == FillMode::both)
            return valueAt(0);
        return std::nullopt;
    }
    // The end is exclusive: with begin 2 and duration 3, time 5 is already past the span. A
    // duration of 0 has no active span, so only the fill modes can give a value.
    if (time >= end) {
        if (!isRemovedOnCompletion && (fillMode == FillMode::forwards || fillMode == FillMode::both))
            return valueAt(1);
        return std::nullopt;
    }
    return valueAt(duration > 0 ? (time - begin) / duration : 1);
}

double BasicAnimation::valueAt(double progress) const
{
    return fromValue + (toValue - fromValue) * timingFunction(progress);
}

double KeyframeAnimation::valueAt(double progress) const
{
    if (values.empty())
        return 0;
    const size_t n = values.size();
    // Without one key time per value the values are spread evenly over the duration.
    const bool keyed = keyTimes.size() == n;
    const auto keyTime = [&](size_t i) { return keyed ? keyTimes[i] : n > 1 ? double(i) / double(n - 1) : 0.0; };
    if (progress <= keyTime(0))
        return values.front();
    size_t i = 0;
    // Finds the last key at or before progress. Of keys that share a time the last one wins, which
    // makes the value jump there.
    while (i + 1 < n && keyTime(i + 1) <= progress)
        ++i;
    if (i + 1 >= n)
        return values.back();
    const double span = keyTime(i + 1) - keyTime(i);
    // Values 0, 10, 4 without key times get keys 0, 0.5, 1. Progress 0.75 then lies in segment 1
    // with local 0.5, and linear pacing gives 7.
    const double local = span > 0 ? (progress - keyTime(i)) / span : 1;
    const TimingFunction pace = i < timingFunctions.size() ? timingFunctions[i] : TimingFunction::linear();
    return values[i] + (values[i + 1] - values[i]) * pace(local);
}

} // namespace korvani
