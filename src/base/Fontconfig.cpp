/*
 * Looks up a pattern's string and returns a copy, since fontconfig keeps ownership of the
 * characters it points to.
 */
#include "Fontconfig.h"

namespace korvani::fontconfig {

std::optional<std::string> text(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

} // namespace korvani::fontconfig
