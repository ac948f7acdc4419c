/*
 * Finds the installed face for a PostScript name through Fontconfig and makes a QFont from it.
 * FontFace::named answers from a cache shared by the whole process or calls lookUp, which tries
 * the exact PostScript name first and then the closest match to a pattern guessed from the words
 * of the name. Either way faceOf copies the properties of the pattern found into a FontFace, and
 * font() applies them at a pixel size.
 */
#include "FontFace.h"

#include "base/Fontconfig.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace korvani {

namespace {

using fontconfig::FontSet;
using fontconfig::ObjectSet;
using fontconfig::Pattern;

// A missing property becomes an empty string, which qtFamilyName and font() test for.
QString text(FcPattern* pattern, const char* object)
{
    return QString::fromStdString(fontconfig::text(pattern, object).value_or(std::string()));
}

// Qt lists a family that several foundries make once per foundry, as "family [foundry]", and
// draws a face of whichever foundry it likes for the bare family name.
QString qtFamilyName(const QString& family, const QString& foundry)
{
    if (family.isEmpty() || foundry.isEmpty())
        return family;
    const QString withFoundry = family + QStringLiteral(" [") + foundry + u']';
    // The longer name is used only if Qt lists it; otherwise setting it would name a family Qt
    // doesn't have.
    return QFontDatabase::families().contains(withFoundry) ? withFoundry : family;
}

FontFace faceOf(FcPattern* pattern)
{
    FontFace face;
    face.family = text(pattern, FC_FAMILY);
    face.qtFamily = qtFamilyName(face.family, text(pattern, FC_FOUNDRY));
    face.styleName = text(pattern, FC_STYLE);
    face.postscriptName = text(pattern, FC_POSTSCRIPT_NAME);
    face.file = text(pattern, FC_FILE);
    double weight = FC_WEIGHT_REGULAR;
    // Fontconfig counts weights on a scale of its own. The value is converted to the OpenType
    // scale, where regular is 400 and bold 700, because font() casts it to QFont::Weight. Without
    // a weight in the pattern the field keeps its default.
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
        face.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight));
    int slant = FC_SLANT_ROMAN;
    // Oblique faces count as italic too.
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
        face.italic = slant != FC_SLANT_ROMAN;
    return face;
}

// "HelveticaNeue" → {"Helvetica", "Neue"}; "SFProText" → {"SF", "Pro", "Text"}.
QStringList camelCaseWords(const QString& name)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A capital starts a word after a lower-case letter or a digit, or when a lower-case
        // letter follows it. In "SFProText" the F stays with the S, since a capital comes next,
        // while the P starts a word because of the r after it.
        const bool startsWord = c.isUpper() && !word.isEmpty()
            && (word.back().isLower() || word.back().isDigit()
                || (i + 1 < name.size() && name[i + 1].isLower()));
        if (startsWord || c == ' ' || c == '_') {
            // Leading or repeated separators add no empty words.
            if (!word.isEmpty())
                words << word;
            word.clear();
        }
        if (c != ' ' && c != '_')
            word += c;
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

double weightOfStyle(const QString& style)
{
    const QString s = style.toLower();
    // Compound names first, so "semibold" is not read as "bold".
    static const std::pair<const char*, double> table[] = {
        {"ultralight", FC_WEIGHT_EXTRALIGHT}, {"extralight", FC_WEIGHT_EXTRALIGHT},
        {"semibold", FC_WEIGHT_DEMIBOLD},     {"demibold", FC_WEIGHT_DEMIBOLD},
        {"extrabold", FC_WEIGHT_EXTRABOLD},   {"ultrabold", FC_WEIGHT_EXTRABOLD},
        {"hairline", FC_WEIGHT_THIN},         {"thin", FC_WEIGHT_THIN},
        {"light", FC_WEIGHT_LIGHT},           {"medium", FC_WEIGHT_MEDIUM},
        {"black", FC_WEIGHT_BLACK},           {"heavy", FC_WEIGHT_HEAVY},
        {"bold", FC_WEIGHT_BOLD},
    };
    // The first table entry found anywhere in the style wins, so "SemiBoldItalic" gives demibold.
    // An empty or unknown style falls through to regular.
    for (const auto& [word, weight] : table)
        if (s.contains(QLatin1String(word)))
            return weight;
    return FC_WEIGHT_REGULAR;
}

// The family named by the part before "-" (and its shorter word prefixes), the weight,
// slant and width named by the part after it.
Pattern impliedPattern(const QString& postscriptName)
{
    Pattern pattern(FcPatternCreate());
    const qsizetype dash = postscriptName.indexOf('-');
    // Without a dash the whole name is the family, and the empty style asks for regular weight
    // with no slant or width.
    const QString familyPart = dash < 0 ? postscriptName : postscriptName.left(dash);
    const QString stylePart = dash < 0 ? QString() : postscriptName.mid(dash + 1);
    QStringList words = camelCaseWords(familyPart);
    // Fontconfig prefers families added earlier, so the longest name goes first:
    // "HelveticaNeue-BoldItalic" adds "Helvetica Neue", then "Helvetica".
    while (!words.isEmpty()) {
        // The UTF-8 temporary lives until this statement ends, which is long enough because
        // Fontconfig copies the string.
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(words.join(' ').toUtf8().constData()));
        words.removeLast();
    }
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, weightOfStyle(stylePart));
    const QString lower = stylePart.toLower();
    if (lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique")))
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
    if (lower.contains(QLatin1String("condensed")))
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_CONDENSED);
    return pattern;
}

FontFace lookUp(const std::string& postscriptName)
{
    if (!postscriptName.empty()) {
        Pattern wanted(FcPatternCreate());
        FcPatternAddString(wanted.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postscriptName.c_str()));
        // The patterns listed carry only the properties named here, so a property that faceOf
        // reads must be added to this set as well.
        ObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_FOUNDRY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FILE, FC_WEIGHT,
                                           FC_SLANT, nullptr));
        FontSet found(FcFontList(nullptr, wanted.get(), objects.get()));
        // When several faces share the name, the first one listed is taken.
        if (found && found->nfont > 0)
            return faceOf(found->fonts[0]);
    }
    Pattern pattern = impliedPattern(QString::fromStdString(postscriptName));
    // FcFontMatch expects both substitutions to have run: first the configuration's rules, then
    // defaults for what is still unset. An empty name arrives here without a family, so these
    // decide which font it gets.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // This is the closest face, not an exact one, so its family can differ from the one asked for.
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match)
        return {};
    return faceOf(match.get());
}

} // namespace

FontFace FontFace::named(const std::string& postscriptName)
{
    static std::mutex mutex;
    static std::map<std::string, FontFace> cache;  // guarded by mutex
    // Held during lookUp as well, so threads asking for the same new name look it up once. lookUp
    // must not call named(), since the mutex is not recursive.
    const std::lock_guard lock(mutex);
    const auto cached = cache.find(postscriptName);
    if (cached != cache.end())
        return cached->second;
    // Fallbacks and empty results are cached too, so a font installed later is not picked up for a
    // name already asked for.
    return cache.emplace(postscriptName, lookUp(postscriptName)).first->second;
}

QFont FontFace::font(double pixelSize) const
{
    QFont font;
    // With no family, as after a failed lookup, Qt's default family stays.
    if (!qtFamily.isEmpty())
        font.setFamily(qtFamily);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    // The exact face; weight and slant above still guide the fallback fonts.
    if (!styleName.isEmpty())
        font.setStyleName(styleName);
    // Qt takes whole pixel sizes up to 0xffff; a size beyond either end draws at that end.
    const double size = std::isnan(pixelSize) ? 1.0 : std::clamp(pixelSize, 1.0, static_cast<double>(0xffff));
    // Sizes round to the nearest pixel: 12.5 becomes 13 and 0.4, already raised to the minimum,
    // becomes 1. NaN is replaced beforehand because std::clamp would let it through and its
    // conversion to int is undefined.
    font.setPixelSize(static_cast<int>(std::round(size)));
    return font;
}

} // namespace korvani
