/*
 * Checks the font lists that SubtitleSettings offers against the fonts installed on the machine
 * that runs the tests. The raw face records from installedFontFaces supply the numeric weights by
 * which the order of the offered weights is judged. The tests need the DejaVu, Liberation and Noto
 * Sans families to be present and Helvetica Neue to be absent.
 */
#include "style/FontCatalogue.h"
#include "style/SubtitleSettings.h"

#include <QCollator>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

using korvani::SubtitleSettings;

TEST(FontCatalogue, InstalledFamiliesAreListedOnceAndSortedIgnoringCase)
{
    // The first use may come from any thread; every caller gets the one list.
    std::vector<const std::vector<std::string>*> seen(6);
    {
        // The threads join when this block closes, so each slot is filled before it is read below.
        // The vector has its full size from the start, which keeps the captured references valid.
        std::vector<std::jthread> threads;
        for (auto& slot : seen)
            threads.emplace_back([&slot] { slot = &SubtitleSettings::fontFamilies(); });
    }
    const auto& families = SubtitleSettings::fontFamilies();
    for (const auto* list : seen)
        EXPECT_EQ(list, &families);

    for (const char* installed : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Mono", "Noto Sans"})
        EXPECT_NE(std::find(families.begin(), families.end(), installed), families.end()) << installed;
    EXPECT_EQ(std::find(families.begin(), families.end(), "Helvetica Neue"), families.end());

    // A result strictly below zero for neighbours also rules out duplicates, even two names that
    // differ only in case.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (size_t i = 1; i < families.size(); ++i)
        EXPECT_LT(collator.compare(QString::fromStdString(families[i - 1]), QString::fromStdString(families[i])), 0)
            << families[i - 1] << " / " << families[i];
}

TEST(FontCatalogue, WeightsOfAnInstalledFamilyGoFromLightestToHeaviest)
{
    // The offered weights carry names but no numbers, so the numbers are looked up here by
    // PostScript name.
    std::map<std::string, double> weightOf;
    for (const auto& face : korvani::installedFontFaces(std::string("DejaVu Sans")))
        weightOf[*face.postscriptName] = *face.weight;

    const auto weights = SubtitleSettings::weights("DejaVu Sans");
    ASSERT_GE(weights.size(), 8u);
    EXPECT_EQ(weights.front(), (std::pair<std::string, std::string>{"ExtraLight", "DejaVuSans-ExtraLight"}));
    for (size_t i = 1; i < weights.size(); ++i)
        EXPECT_LE(weightOf.at(weights[i - 1].second), weightOf.at(weights[i].second)) << weights[i].second;
    // Compared by weight and not by name, since another face as heavy as Bold may come last.
    EXPECT_EQ(weightOf.at(weights.back().second), weightOf.at("DejaVuSans-Bold"));
    for (const auto& [name, postscript] : weights)
        EXPECT_FALSE(name.empty() || postscript.empty());

    EXPECT_TRUE(SubtitleSettings::weights("No Such Family").empty());
    EXPECT_TRUE(SubtitleSettings::weights("Helvetica Neue").empty());
}

TEST(FontCatalogue, EveryListedFamilyOffersAFace)
{
    for (const auto& family : SubtitleSettings::fontFamilies())
        EXPECT_FALSE(SubtitleSettings::weights(family).empty()) << family;
}
