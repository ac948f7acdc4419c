#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvani {

// A stretch of samples that is recognised on its own, [begin, end), of which the words whose middle
// lies in [keepBegin, keepEnd) are kept: a part of a long utterance is heard a little past its cuts.
struct SpeechChunk {
    size_t begin = 0;
    size_t end = 0;
    size_t keepBegin = 0;
    size_t keepEnd = 0;
};

// Whether the chunk keeps a word it heard, `start` and `duration` in seconds from the start of the
// audio. Both parts next to a cut hear its words and may place one's start on either side of the
// cut; the middle of a word lies well inside it, so each word is kept once.
bool keepsWord(const SpeechChunk& chunk, double start, double duration);

// Loudness of the signal in 10 ms frames, in decibels of the mean square sample (0 for digital silence).
std::vector<double> frameLevels(const std::vector<int16_t>& samples);
constexpr size_t samplesPerLevelFrame = 160;

// The level below which a frame counts as a pause, from the floor and peak of the audible frames.
double silenceThreshold(const std::vector<double>& levels);

// The longest part of an utterance recognised on its own (the longest chunk bounds the time of a
// parallel recognition), and how far each part is heard past a cut.
constexpr double maximumChunkSeconds = 6;
constexpr double chunkOverlapSeconds = 0.5;

// Splits 16 kHz audio into its utterances: sounds between pauses of at least 200 ms, each with up
// to 150 ms of its pauses, so that the words and their context are what the speech itself gives
// (the cuts do not move with the length of the file, the number of decoders or the silence or
// noise around the speech, and the pauses are not recognised). An utterance longer than the
// maximum is cut into parts in its longest gaps between words. Inaudible audio gives no chunks.
std::vector<SpeechChunk> splitAtSilences(const std::vector<int16_t>& samples);

} // namespace korvani
