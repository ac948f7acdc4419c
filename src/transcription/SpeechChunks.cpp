#include "SpeechChunks.h"

#include <algorithm>
#include <cmath>

namespace korvani {

namespace {

constexpr size_t minimumChunkFrames = size_t(minimumChunkSeconds * 100);
constexpr size_t maximumChunkFrames = size_t(maximumChunkSeconds * 100);
constexpr size_t minimumPauseFrames = 20;   // 200 ms
// Frames at or below this level (about −60 dBFS) are silent whatever the rest of the signal does.
constexpr double inaudibleLevel = 30;

} // namespace

std::vector<double> frameLevels(const std::vector<int16_t>& samples)
{
    std::vector<double> levels(samples.size() / samplesPerLevelFrame);
    for (size_t f = 0; f < levels.size(); ++f) {
        double sum = 0;
        for (size_t i = f * samplesPerLevelFrame; i < (f + 1) * samplesPerLevelFrame; ++i)
            sum += double(samples[i]) * samples[i];
        levels[f] = 10 * std::log10(1 + sum / samplesPerLevelFrame);
    }
    return levels;
}

double silenceThreshold(const std::vector<double>& levels)
{
    if (levels.empty())
        return inaudibleLevel;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // Pauses may be only a few per cent of fluent speech, so the floor is a low percentile.
    const double floor = sorted[sorted.size() / 50];
    const double peak = sorted[sorted.size() * 95 / 100];
    // Half-way to the peak, at least 6 dB above the floor so that steady noise is no pause, and
    // 10 dB below the peak so that an unbroken sound has no pauses at all.
    return std::max(inaudibleLevel, std::min(floor + std::clamp((peak - floor) / 2, 6.0, 12.0), peak - 10));
}

std::vector<SpeechChunk> splitAtSilences(const std::vector<int16_t>& samples, size_t decoders)
{
    const std::vector<double> levels = frameLevels(samples);
    const double threshold = silenceThreshold(levels);
    const size_t frames = levels.size();

    // Candidate cuts: the middle of every pause long enough to lie between words.
    std::vector<size_t> pauses;
    for (size_t f = 0; f < frames;) {
        if (levels[f] > threshold) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < frames && levels[end] <= threshold)
            ++end;
        if (end - f >= minimumPauseFrames)
            pauses.push_back((f + end) / 2);
        f = end;
    }

    // Audio that all decoders can take in one round is cut into as many chunks of even length as
    // there are decoders, so that they finish together, with room to move each cut to a pause.
    // Longer audio is cut at the first pause past the minimum length: the decoders take the chunks
    // in turn and come out even anyway, and early cuts leave the most pauses in reach of the next.
    decoders = std::max<size_t>(decoders, 1);
    const bool oneRound = frames <= decoders * maximumChunkFrames;
    const size_t count = oneRound ? std::clamp<size_t>(frames / (minimumChunkFrames * 5 / 4), 1, decoders) : 0;
    const double even = oneRound ? double(frames) / double(count) : 0;

    // Chunk starts: the pause in reach nearest to the cut aimed at; else the last pause before reach
    // (a shorter chunk beats a cut through a word); else the quietest moment in reach.
    std::vector<size_t> starts;
    for (size_t start = 0, cut = 1;; ++cut) {
        starts.push_back(start);
        const size_t rest = frames - start;
        if (rest < 2 * minimumChunkFrames || (oneRound && cut >= count && rest <= maximumChunkFrames))
            break;
        const size_t earliest = start + minimumChunkFrames;
        const size_t latest = std::min(start + maximumChunkFrames, frames - minimumChunkFrames);
        const double aim = std::clamp(double(cut) * even, double(earliest), double(latest));
        const auto first = std::lower_bound(pauses.begin(), pauses.end(), earliest);
        const auto last = std::upper_bound(first, pauses.end(), latest);
        if (first != last) {
            start = *std::min_element(first, last, [aim](size_t a, size_t b) {
                return std::fabs(double(a) - aim) < std::fabs(double(b) - aim);
            });
            continue;
        }
        if (rest <= maximumChunkFrames)
            break;
        if (first != std::upper_bound(pauses.begin(), first, start)) {
            start = *(first - 1);
            continue;
        }
        size_t quietest = earliest;
        for (size_t f = quietest; f < latest; ++f)
            if (levels[f - 1] + levels[f] + levels[f + 1] < levels[quietest - 1] + levels[quietest] + levels[quietest + 1])
                quietest = f;
        start = quietest;
    }

    std::vector<SpeechChunk> chunks;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t first = starts[i];
        const size_t last = i + 1 < starts.size() ? starts[i + 1] : frames;
        const bool audible = std::any_of(levels.begin() + long(first), levels.begin() + long(last),
                                         [](double level) { return level > inaudibleLevel; });
        if (!audible)
            continue;
        chunks.push_back({first * samplesPerLevelFrame,
                          i + 1 < starts.size() ? last * samplesPerLevelFrame : samples.size()});
    }
    return chunks;
}

} // namespace korvani
