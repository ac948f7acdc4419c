#include "SpeechChunks.h"

#include "SpeechAudio.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace korvani {

namespace {

constexpr size_t maximumPartFrames = size_t(maximumChunkSeconds * 100);
constexpr size_t overlapFrames = size_t(chunkOverlapSeconds * 100);
constexpr size_t minimumPartFrames = 100;  // no part of an utterance shorter than 1 s
constexpr size_t minimumPauseFrames = 20;  // 200 ms: between phrases, longer than the gaps between words
constexpr size_t marginFrames = 15;        // of a pause, kept on either side of its speech
// Frames at or below this level (about −60 dBFS) are silent whatever the rest of the signal does.
constexpr double inaudibleLevel = 30;

// The frame in the middle of the longest dip below the threshold in [first, last), nearest the
// centre among equals (a gap between words, most likely); else the quietest moment there.
size_t bestCut(const std::vector<double>& levels, double threshold, size_t first, size_t last, double centre)
{
    size_t cut = 0, longest = 0;
    for (size_t f = first; f < last;) {
        if (levels[f] > threshold) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < last && levels[end] <= threshold)
            ++end;
        const size_t middle = (f + end) / 2;
        if (end - f > longest ||
            (end - f == longest && std::fabs(double(middle) - centre) < std::fabs(double(cut) - centre))) {
            longest = end - f;
            cut = middle;
        }
        f = end;
    }
    if (longest > 0)
        return cut;
    const auto quiet = [&](size_t f) { return levels[f - 1] + levels[f] + levels[f + 1]; };
    cut = first;
    for (size_t f = first; f < last; ++f)
        if (quiet(f) < quiet(cut))
            cut = f;
    return cut;
}

// Appends [begin, end) of the frames as chunks, cut until no part is longer than the maximum;
// each part is heard up to overlapFrames past its cuts, within [begin, end).
void appendUtterance(const std::vector<double>& levels, double threshold, size_t begin, size_t end,
                     std::vector<SpeechChunk>& chunks)
{
    std::vector<size_t> cuts = {begin, end};  // sorted
    for (size_t i = 0; i + 1 < cuts.size();) {
        const size_t from = cuts[i], to = cuts[i + 1];
        if (to - from <= maximumPartFrames) {
            ++i;
            continue;
        }
        const size_t cut =
            bestCut(levels, threshold, from + minimumPartFrames, to - minimumPartFrames, double(from + to) / 2);
        cuts.insert(cuts.begin() + long(i) + 1, cut);
    }
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const size_t heardFrom = i == 0 ? begin : std::max(begin, cuts[i] - std::min(cuts[i], overlapFrames));
        const size_t heardTo = i + 2 == cuts.size() ? end : std::min(end, cuts[i + 1] + overlapFrames);
        chunks.push_back({heardFrom * samplesPerLevelFrame, heardTo * samplesPerLevelFrame,
                          cuts[i] * samplesPerLevelFrame, cuts[i + 1] * samplesPerLevelFrame});
    }
}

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
    // Digital silence around or between the speech says nothing about the room it was recorded in.
    std::vector<double> sorted;
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(sorted), [](double l) { return l > inaudibleLevel; });
    if (sorted.empty())
        return inaudibleLevel;
    std::sort(sorted.begin(), sorted.end());
    // Pauses may be only a few per cent of fluent speech, so the floor is a low percentile. The
    // threshold stands below the peak, which speech sets wherever it lies, rather than above the
    // floor, which a stretch of quiet noise or silence moves; at least 6 dB above the floor so that
    // steady noise is no pause, and 10 dB below the peak so that an unbroken sound has no pauses.
    const double floor = sorted[sorted.size() / 50];
    const double peak = sorted[sorted.size() * 95 / 100];
    return std::max(inaudibleLevel, std::min(std::max(floor + 6, peak - 22), peak - 10));
}

bool keepsWord(const SpeechChunk& chunk, double start, double duration)
{
    const double middle = (start + duration / 2) * speechSampleRate;
    return middle >= double(chunk.keepBegin) && middle < double(chunk.keepEnd);
}

std::vector<SpeechChunk> splitAtSilences(const std::vector<int16_t>& samples)
{
    const std::vector<double> levels = frameLevels(samples);
    const double threshold = silenceThreshold(levels);

    // Utterances, [first loud frame, last loud frame + 1), with no pause of the minimum length in them.
    std::vector<std::pair<size_t, size_t>> utterances;
    for (size_t f = 0; f < levels.size(); ++f) {
        if (levels[f] <= threshold)
            continue;
        if (!utterances.empty() && f - utterances.back().second < minimumPauseFrames)
            utterances.back().second = f + 1;
        else
            utterances.push_back({f, f + 1});
    }

    // Each with the same margin of its pauses wherever it lies, half a short pause at most.
    std::vector<SpeechChunk> chunks;
    for (size_t u = 0; u < utterances.size(); ++u) {
        const auto [first, last] = utterances[u];
        const size_t before = u > 0 ? (first - utterances[u - 1].second) / 2 : first;
        const size_t after = u + 1 < utterances.size() ? (utterances[u + 1].first - last) / 2 : levels.size() - last;
        appendUtterance(levels, threshold, first - std::min(marginFrames, before), last + std::min(marginFrames, after),
                        chunks);
    }
    return chunks;
}

} // namespace korvani
