/*
 * Exercises the rules that pick usable families and weights, on hand-built face records instead of
 * the whole installed catalogue. The fixture finds one real DejaVu Sans file, writes a junk file
 * and names a missing one, and its helper builds records that point at one of the three. The tests
 * pass these to usableFamilies, usableWeights and canLoadFontFace, so a record can be turned down
 * for its fields or for its file.
 */
#include "style/FontCatalogue.h"
#include "style/FontChoice.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using korvani::CatalogueFace;

namespace {

// Face records over real files: an installed font that opens, and two that do not.
class FaceRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path of the good font is taken from the catalogue, so it is not tied to one system's
        // folders. If none is found, the fatal assertion keeps the test body from running.
        for (const auto& face : korvani::installedFontFaces(std::string("DejaVu Sans")))
            if (face.postscriptName == "DejaVuSans")
                good = face.file;
        ASSERT_FALSE(good.empty()) << "DejaVu Sans is not installed";
        std::ofstream(junk) << "this is not a font file";
    }

    CatalogueFace face(std::string family, std::optional<std::string> postscript, std::optional<double> weight = 80,
                  std::optional<std::string> style = "Book", std::filesystem::path file = {}) const
    {
        // An empty file argument stands for the good font, so a test names a file only when it
        // wants one that fails to open.
        return {std::move(family), std::move(postscript), std::move(style), weight, file.empty() ? good : file, 0};
    }

    korvani::test::TempDir dir;
    std::filesystem::path good;
    // Both paths are built from dir, which must therefore stay declared before them.
    std::filesystem::path junk = dir / "Junk.ttf";
    // Never created, so opening it fails.
    std::filesystem::path missing = dir / "Missing.ttf";
};

using Weights = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST_F(FaceRecords, FamiliesNeedOneUsableFaceAndSortIgnoringCase)
{
    // Hidden has only PostScript names that start with a dot and drops out, while Mixed stays
    // thanks to its one plain name. Broken and Gone fail on their files, Nameless on its absent
    // PostScript name. The two alpha faces give one entry, and a fractional or absent weight does
    // not rule a family out.
    const std::vector<CatalogueFace> faces = {
        face("gamma", "Gamma"),
        face("Beta", "Beta"),
        face("Hidden", ".Hidden-Regular"),
        face("Hidden", ".Hidden-Bold", 200),
        face("Broken", "Broken", 80, "Book", junk),
        face("Gone", "Gone", 80, "Book", missing),
        face("Nameless", std::nullopt),
        face("Mixed", ".Mixed-System"),
        face("Mixed", "Mixed-Regular"),
        face("alpha", "Alpha"),
        face("alpha", "Alpha-Bold", 200),
        face("Fractional", "Fractional", 85.5),
        face("Variable", "Variable", std::nullopt, std::nullopt),
    };
    EXPECT_EQ(korvani::usableFamilies(faces),
              (std::vector<std::string>{"alpha", "Beta", "Fractional", "gamma", "Mixed", "Variable"}));
    EXPECT_TRUE(korvani::usableFamilies({}).empty());
}

TEST_F(FaceRecords, WeightsListUsableFacesLightestFirst)
{
    // The weights 4.5 and none drop out here, although usableFamilies accepts such faces. An
    // absent style name also drops a face, but an empty one is listed as Regular. Sample-Light
    // appears twice and is listed once.
    const std::vector<CatalogueFace> faces = {
        face("Sample", "Sample-Heavy", 9, "Heavy"),
        face("Sample", "Sample-Regular", 5, ""),
        face("Other", "Other-Thin", 1, "Thin"),
        face("Sample", "Sample-Light", 3, "Light"),
        face("Sample", ".Sample-Hidden", 1, "Hidden"),
        face("Sample", "Sample-Broken", 2, "Broken", junk),
        face("Sample", "Sample-Gone", 2, "Gone", missing),
        face("Sample", "Sample-Half", 4.5, "Half"),
        face("Sample", "Sample-Variable", std::nullopt, "Variable"),
        face("Sample", "Sample-Unnamed", 4, std::nullopt),
        face("Sample", "Sample-Medium", 5, "Medium"),
        face("Sample", "Sample-Light", 3, "Light"),  // the same face listed a second time
    };
    EXPECT_EQ(korvani::usableWeights(faces, "Sample"), (Weights{{"Light", "Sample-Light"},
                                                                {"Regular", "Sample-Regular"},
                                                                {"Medium", "Sample-Medium"},
                                                                {"Heavy", "Sample-Heavy"}}));
    EXPECT_TRUE(korvani::usableWeights(faces, "Unknown").empty());
    // The family is looked up with its exact case, unlike the sorting of families, which ignores
    // it.
    EXPECT_TRUE(korvani::usableWeights(faces, "sample").empty());
}

TEST_F(FaceRecords, FacesOfEqualWeightKeepTheirListedOrder)
{
    // Three faces share weight 5 and must come out as Medium, Book, Normal. That is not
    // alphabetical, so ordering by weight has to leave ties as they were.
    const std::vector<CatalogueFace> faces = {
        face("Sample", "Sample-Medium", 5, "Medium"),
        face("Sample", "Sample-Bold", 7, "Bold"),
        face("Sample", "Sample-Book", 5, "Book"),
        face("Sample", "Sample-Normal", 5, "Normal"),
    };
    EXPECT_EQ(korvani::usableWeights(faces, "Sample"), (Weights{{"Medium", "Sample-Medium"},
                                                                {"Book", "Sample-Book"},
                                                                {"Normal", "Sample-Normal"},
                                                                {"Bold", "Sample-Bold"}}));
}

TEST_F(FaceRecords, LoadingNeedsAFileThatOpensAsAFont)
{
    EXPECT_TRUE(korvani::canLoadFontFace(face("A", "A")));
    EXPECT_FALSE(korvani::canLoadFontFace(face("A", "A", 80, "Book", junk)));
    EXPECT_FALSE(korvani::canLoadFontFace(face("A", "A", 80, "Book", missing)));
    // The file is the one that loads in the first check, so the refusal comes from the index
    // alone.
    CatalogueFace pastTheLastFace = face("A", "A");
    pastTheLastFace.index = 5;
    EXPECT_FALSE(korvani::canLoadFontFace(pastTheLastFace));
}
