#pragma once

// What the sync benchmarks read off the screen: brightness samples and the moments a flash began.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace korvani::bench {

struct Sample {
    double at;
    double value;
};

inline double brightness(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / std::max(1, image.width() * image.height());
}

// When a series turned bright: halfway between the last dark sample and the first bright one.
inline std::vector<double> onsetsOf(const std::vector<Sample>& samples)
{
    std::vector<double> result;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i].value > 128 && samples[i - 1].value <= 128)
            result.push_back((samples[i - 1].at + samples[i].at) / 2);
    return result;
}

// The event nearest to `at`, if one lies within `within` seconds of it.
inline std::optional<double> nearest(const std::vector<double>& events, double at, double within)
{
    std::optional<double> best;
    for (double e : events)
        if (std::abs(e - at) < within && (!best || std::abs(e - at) < std::abs(*best - at)))
            best = e;
    return best;
}

} // namespace korvani::bench
