#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvani {

// A stretch of samples that is recognised on its own: [begin, end).
struct SpeechChunk {
    size_t begin = 0;
    size_t end = 0;
};

// Loudness of the signal in 10 ms frames, in decibels of the mean square sample (0 for digital silence).
std::vector<double> frameLevels(const std::vector<int16_t>& samples);
constexpr size_t samplesPerLevelFrame = 160;

// The level below which a frame counts as a pause, from the signal's own floor and peak.
double silenceThreshold(const std::vector<double>& levels);

// Chunk lengths, where the audio allows: short enough that the longest chunk, which bounds the
// time of a parallel recognition, stays small; long enough to give the language model context.
constexpr double minimumChunkSeconds = 2;
constexpr double maximumChunkSeconds = 6;

// Splits 16 kHz audio into chunks of a few seconds for `decoders` decoders working at once (audio
// they can all take in one round: one chunk of about even length for each), cut in the middle of
// pauses so that no word straddles two chunks; only where speech runs on without a pause is a
// chunk cut at its quietest moment. Chunks that are inaudible throughout (digital silence) are
// left out.
std::vector<SpeechChunk> splitAtSilences(const std::vector<int16_t>& samples, size_t decoders);

} // namespace korvani
