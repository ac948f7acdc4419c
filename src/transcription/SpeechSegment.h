#pragma once

#include <string>

namespace korvani {

// One recognised word; times in seconds from the start of the source.
struct SpeechSegment {
    std::string text;
    double start = 0;
    double end = 0;
};

} // namespace korvani
