#pragma once

// What the font catalogue and the caption faces share of fontconfig: one owner for each of its
// objects, and the reading of a string value.

#include "base/CHandle.h"

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>

namespace korvani::fontconfig {

using Pattern = CHandle<FcPattern, FcPatternDestroy>;
using ObjectSet = CHandle<FcObjectSet, FcObjectSetDestroy>;
using FontSet = CHandle<FcFontSet, FcFontSetDestroy>;

// The first string of `object` in `pattern`, none when it has none.
std::optional<std::string> text(FcPattern* pattern, const char* object);

} // namespace korvani::fontconfig
