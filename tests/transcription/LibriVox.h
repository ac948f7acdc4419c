#pragma once

#include <cstdint>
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

// A movie (a small black picture; AAC at 48 kHz, as phones record, unless another codec is named)
// whose sound is `leadSeconds` of the lavfi source `lead` (none when empty), then the clips of
// `order` one after another, `copies` times.
std::filesystem::path libriVoxMovie(const std::filesystem::path& file, const std::vector<size_t>& order,
                                    const std::string& lead = "", double leadSeconds = 0, int copies = 1,
                                    const std::string& audioCodec = "aac");

// The clips of `order` one after another, as 16 kHz samples and the words of their transcriptions.
struct LibriVoxPassage {
    std::vector<int16_t> samples;
    std::vector<std::string> words;
    double soundStart = 0;  // seconds to the first frame above the pauses
};
LibriVoxPassage libriVoxPassage(const std::filesystem::path& folder, const std::vector<size_t>& order);

// Words substituted, inserted or deleted between `reference` and `hypothesis` (edit distance).
size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

} // namespace korvani::test
