#pragma once

#include <string>
#include <vector>

namespace korvani {

// A recognition language of the language menu.
struct Language {
    std::string id;    // locale identifier, e.g. "en-US"
    std::string name;  // flag, two spaces, English name

    bool operator==(const Language&) const = default;
};

} // namespace korvani
