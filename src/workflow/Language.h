#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace korvani {

// A recognition language of the language menu.
struct Language {
    std::string id;    // locale identifier, e.g. "en-US"
    std::string name;  // flag, two spaces, English name

    // The locale the recogniser is asked for.
    const std::string& locale() const { return id; }

    bool operator==(const Language&) const = default;
};

} // namespace korvani

template <>
struct std::hash<korvani::Language> {
    std::size_t operator()(const korvani::Language& language) const noexcept
    {
        const std::size_t h = std::hash<std::string>{}(language.id);
        return h ^ (std::hash<std::string>{}(language.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
