#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvani {

// One face as the font system lists it; a value it does not give is left empty.
struct CatalogueFace {
    std::string family;  // the face's preferred family name
    std::optional<std::string> postscriptName;
    std::optional<std::string> styleName;
    std::optional<double> weight;  // empty when the font system gives a range or nothing
    std::filesystem::path file;
    int index = 0;  // face (and named instance) within the file
};

// The families that have at least one usable face, each once, in the user's alphabetical
// order ignoring case.
std::vector<std::string> usableFamilies(const std::vector<CatalogueFace>& faces);

// The usable faces of `family` that carry a style name and a whole weight, as (style name,
// PostScript name) from lightest to heaviest; faces of equal weight keep their listed order.
std::vector<std::pair<std::string, std::string>> usableWeights(const std::vector<CatalogueFace>& faces,
                                                               const std::string& family);

} // namespace korvani
