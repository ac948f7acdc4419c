#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace korvani {

// The recogniser's input format: 16 kHz mono signed 16-bit samples.
constexpr int speechSampleRate = 16000;

// Decodes the first audio stream of a file and resamples it to the recogniser's format.
// Throws SpeechRecognizer::RecognitionError when the file cannot be read or `cancelled` is set.
std::vector<int16_t> decodeSpeechAudio(const std::filesystem::path& file, const std::atomic<bool>& cancelled);

} // namespace korvani
