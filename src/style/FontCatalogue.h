#pragma once

#include "style/FontChoice.h"

#include <optional>
#include <string>
#include <vector>

namespace korvani {

// The faces fontconfig knows: all of them, or those that carry `family` among their names.
std::vector<CatalogueFace> installedFontFaces(const std::optional<std::string>& family = std::nullopt);

// Whether FreeType opens the face from its file and sets it at 12 points, so it can be drawn.
bool canLoadFontFace(const CatalogueFace& face);

} // namespace korvani
