#pragma once

// Movies that are unusual in ways the media layer must read right: streams that start late,
// non-square pixels, surround sound, and files broken the ways files get broken (cut off while
// being copied or written, overwritten, emptied). Each is made in the folder given.

#include <filesystem>
#include <string>
#include <vector>

namespace korvani::test {

// A 5 s movie at 50 fps and 44.1 kHz whose sound (or picture) stream starts `delay` seconds
// into the file and runs to its end. On the file's timeline the picture turns from grey
// (luma 60) to white at 4.3 s and a 1 kHz beep at 0.8 of full scale plays from 4.5 to 4.7 s.
std::filesystem::path makeLateStreamMovie(const std::filesystem::path& folder, bool lateSound, double delay);

// A white circle of radius 150 (as displayed) on black, centred, in a 1278 × 718 picture of
// 4:3 pixels, so players show it 1704 × 718. One second at 5 fps, with a tone.
std::filesystem::path makeNonSquarePixelMovie(const std::filesystem::path& folder);

// One second of picture and 5.1 sound (16-bit PCM, so the tone is exact) with a 440 Hz tone of
// `peak` (of full scale) on all six channels.
std::filesystem::path makeSurroundMovie(const std::filesystem::path& folder, double peak);

struct DamagedMovie {
    std::string what;
    std::filesystem::path file;
};

// Random bytes; an empty file; a movie cut before its index (moov box at the end); one cut inside
// its index, after the movie header and before any track; one cut inside its first track's
// header, before its sample table.
std::vector<DamagedMovie> makeUnreadableMovies(const std::filesystem::path& folder);

// A copy of `movie` beside it with its index first (fast start) and only the first `kept` of its
// bytes: it opens, and its media end before their stated length.
std::filesystem::path cutShort(const std::filesystem::path& movie, double kept);
// A 10 s movie cut short half way.
std::filesystem::path makeCutShortMovie(const std::filesystem::path& folder);

} // namespace korvani::test
