#include "media/Asset.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace korvani;
using namespace korvani::test;

TEST(Asset, LoadsTracksAndPropertiesOfARealFile)
{
    TempDir dir;
    const auto file = makeVideo(dir / "src.mp4", {.width = 320, .height = 240, .rate = "25", .seconds = 2});
    auto asset = Asset::make(file);
    const auto video = await(asset->loadTracks(MediaType::Video));
    const auto audio = await(asset->loadTracks(MediaType::Audio));
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_NEAR(await(asset->loadDuration()).seconds(), 2.0, 0.05);
    EXPECT_TRUE(await(asset->loadIsReadable()));
    EXPECT_EQ(await(video[0].loadNaturalSize()), (Size{320, 240}));
    EXPECT_FLOAT_EQ(await(video[0].loadNominalFrameRate()), 25.0f);
    EXPECT_TRUE(await(video[0].loadPreferredTransform()).isIdentity());
}

TEST(Asset, QuarterTurnRecordingHasTheRotationTransform)
{
    TempDir dir;
    const auto file = makeVideo(dir / "portrait.mov", {.width = 1920, .height = 1080, .seconds = 1, .rotate = "270"});
    auto asset = Asset::make(file);
    const auto video = await(asset->loadTracks(MediaType::Video));
    ASSERT_EQ(video.size(), 1u);
    const auto t = await(video[0].loadPreferredTransform());
    EXPECT_EQ(t, (AffineTransform{0, 1, -1, 0, 1080, 0})) << t.description();
}

TEST(Asset, BrokenFilesFailWithADescription)
{
    TempDir dir;
    {
        std::ofstream junk(dir / "junk.mp4", std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            junk.put(static_cast<char>((i * 7919) & 0xff));
    }
    for (const auto& path : {dir / "junk.mp4", dir / "missing.mp4"}) {
        auto asset = Asset::make(path);
        try {
            await(asset->loadTracks(MediaType::Video));
            FAIL() << "no error for " << path;
        } catch (const MediaError& e) {
            EXPECT_NE(e.description().find(path.filename().string()), std::string::npos) << e.description();
        }
    }
}
