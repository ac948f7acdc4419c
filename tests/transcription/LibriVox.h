#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvani::test {

// The recorded LibriVox clips of Debian's pocketsphinx-testdata with their transcriptions.
struct LibriVoxClip {
    std::filesystem::path wav;
    std::vector<std::string> words;  // reference transcription
};
std::vector<LibriVoxClip> libriVoxClips();

// The clips as AAC .m4a files in `folder`, in the order of libriVoxClips().
std::vector<std::filesystem::path> libriVoxM4a(const std::filesystem::path& folder);

// All clips one after another, `rounds` times, as one .m4a file.
std::filesystem::path libriVoxConcatenation(const std::filesystem::path& folder, int rounds);

// Words substituted, inserted or deleted between `reference` and `hypothesis` (edit distance).
size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

} // namespace korvani::test
