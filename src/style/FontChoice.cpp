/*
 * Reduces a list of font faces to two sorted lists: the family names that can be offered, and the
 * weights of one family. Both functions make a single pass that filters faces and drops repeats
 * through a set of names already taken, then apply a stable sort. Deciding usability may open font
 * files, so the loops leave that test until last.
 */
#include "style/FontChoice.h"

#include "style/FontCatalogue.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace korvani {

namespace {

// A face can be offered when it has a PostScript name to be found by later, the name is not
// one of the hidden system faces (leading "."), and the face actually opens.
bool isUsable(const CatalogueFace& face)
{
    return face.postscriptName && !face.postscriptName->empty() && face.postscriptName->front() != '.'
        && canLoadFontFace(face);
}

std::optional<int> wholeWeight(const std::optional<double>& weight)
{
    // The bounds are tested before the cast because converting a double outside int's range is
    // undefined. 700.0 gives 700; 350.5, NaN and an absent weight give nothing.
    if (!weight || !std::isfinite(*weight) || *weight != std::trunc(*weight) || *weight < INT_MIN
        || *weight > INT_MAX)
        return std::nullopt;
    return static_cast<int>(*weight);
}

} // namespace

std::vector<std::string> usableFamilies(const std::vector<CatalogueFace>& faces)
{
    std::vector<std::string> families;
    std::set<std::string> decided;
    for (const auto& face : faces) {
        // An unusable face leaves its family undecided, so a later face can still bring it in.
        // Once decided, no more of its faces are opened.
        if (decided.contains(face.family) || !isUsable(face))
            continue;
        decided.insert(face.family);
        families.push_back(face.family);
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(families.begin(), families.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    return families;
}

std::vector<std::pair<std::string, std::string>> usableWeights(const std::vector<CatalogueFace>& faces,
                                                               const std::string& family)
{
    struct Entry {
        std::string name;
        std::string postscript;
        int weightClass;
    };
    std::vector<Entry> entries;
    std::set<std::string> listed;  // one entry per PostScript name, as a face installed twice is one face
    for (const auto& face : faces) {
        const auto weight = wholeWeight(face.weight);
        // A name enters the set only after its face passes every test, so a copy that fails to
        // open does not shut out a later one.
        if (face.family != family || !face.styleName || !weight || !face.postscriptName
            || listed.contains(*face.postscriptName) || !isUsable(face))
            continue;
        listed.insert(*face.postscriptName);
        entries.push_back({face.styleName->empty() ? "Regular" : *face.styleName, *face.postscriptName, *weight});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.weightClass < b.weightClass; });
    std::vector<std::pair<std::string, std::string>> result;
    result.reserve(entries.size());
    for (auto& entry : entries)
        result.emplace_back(std::move(entry.name), std::move(entry.postscript));
    return result;
}

} // namespace korvani
