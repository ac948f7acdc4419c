/*
 * Lists the fonts that Fontconfig knows and tests through FreeType whether a face really opens.
 * SubtitleSettings builds its family and weight choices from these lists, caching the families but
 * querying the weights on each call.
 */
#include "style/FontCatalogue.h"

#include "style/SubtitleSettings.h"

#include "base/CHandle.h"
#include "base/Fontconfig.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace korvani {

namespace {

using fontconfig::FontSet;
using fontconfig::ObjectSet;
using fontconfig::Pattern;
using fontconfig::text;
using FreeTypeLibrary = CHandle<std::remove_pointer_t<FT_Library>, FT_Done_FreeType>;
using FreeTypeFace = CHandle<std::remove_pointer_t<FT_Face>, FT_Done_Face>;

// Static faces carry a number; variable faces carry a range, which is not one weight.
std::optional<double> weight(FcPattern* pattern)
{
    FcValue value;
    // Reads the raw value, since its type tells a single weight from a range; anything but a
    // number gives no weight.
    if (FcPatternGet(pattern, FC_WEIGHT, 0, &value) != FcResultMatch)
        return std::nullopt;
    if (value.type == FcTypeInteger)
        return value.u.i;
    if (value.type == FcTypeDouble)
        return value.u.d;
    return std::nullopt;
}

// One FreeType library per thread, as a library must not be shared between threads.
FreeTypeLibrary initFreeType()
{
    FT_Library library = nullptr;
    // On failure `library` stays null, and canLoadFontFace() then returns false on this thread.
    FT_Init_FreeType(&library);
    return FreeTypeLibrary(library);
}

} // namespace

std::vector<CatalogueFace> installedFontFaces(const std::optional<std::string>& family)
{
    Pattern pattern(FcPatternCreate());
    // Without a family the pattern stays empty, which matches every font.
    if (family)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    // FcFontList() fills in only the properties named here, so one read below must be listed. The
    // cast makes the terminator a real pointer in a variadic call.
    ObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_FILE, FC_INDEX,
                                       static_cast<char*>(nullptr)));
    FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    std::vector<CatalogueFace> faces;
    if (!fonts)
        return faces;
    faces.reserve(fonts->nfont);
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        auto name = text(font, FC_FAMILY);
        // A face without a family name can't be offered, so it is left out.
        if (!name)
            continue;
        // Stays 0, the first face in the file, if the property is missing.
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        faces.push_back({std::move(*name), text(font, FC_POSTSCRIPT_NAME), text(font, FC_STYLE), weight(font),
                         text(font, FC_FILE).value_or(std::string()), index});
    }
    return faces;
}

bool canLoadFontFace(const CatalogueFace& face)
{
    thread_local const FreeTypeLibrary library = initFreeType();
    FT_Face loaded = nullptr;
    if (!library || face.file.empty() || FT_New_Face(library.get(), face.file.c_str(), face.index, &loaded) != 0)
        return false;
    // Closes the face on return, before the thread's library goes away.
    const FreeTypeFace owned(loaded);
    // Opening is not enough: a bitmap-only face can still refuse a size. Sizes are in 1/64 point,
    // so this asks for 12 points, which is 12 pixels at 72 dpi; a width of 0 means the same as the
    // height.
    return FT_Set_Char_Size(owned.get(), 0, 12 * 64, 72, 72) == 0;
}

const std::vector<std::string>& SubtitleSettings::fontFamilies()
{
    // Built on the first call and kept for the life of the process, so fonts installed later do
    // not show up here.
    static const std::vector<std::string> families = usableFamilies(installedFontFaces());
    return families;
}

std::vector<std::pair<std::string, std::string>> SubtitleSettings::weights(const std::string& family)
{
    return usableWeights(installedFontFaces(family), family);
}

} // namespace korvani
