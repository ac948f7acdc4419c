/*
 * Checks what an Asset and its tracks report about movie files: length, size, rotation, place on
 * the timeline, and the error text for files that can't be used. Files are generated for each
 * test, opened with Asset::make and queried through awaited loads. The last test checks the
 * wording of FFmpeg error codes without any file.
 */
#include "media/model/Asset.h"

#include "Fixtures.h"
#include "UnusualMovies.h"
#include "media/FFmpeg.h"

#include <gtest/gtest.h>

#include <map>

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
    // The tolerance is slightly more than one frame at 25 fps, which lasts 0.04 s.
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
    // The matrix sends (x, y) to (1080 - y, x). Stored corner (0, 1080) lands on (0, 0) and (1920,
    // 0) on (1080, 1920); without the shift of 1080 the turned picture would lie at negative x.
    EXPECT_EQ(t, (AffineTransform{0, 1, -1, 0, 1080, 0})) << t.description();
}

TEST(Asset, LateStreamsKeepTheirPlaceOnTheFilesTimeline)
{
    TempDir dir;
    for (const bool lateSound : {true, false}) {
        SCOPED_TRACE(lateSound ? "late sound" : "late picture");
        const auto file = makeLateStreamMovie(dir.path(), lateSound, 0.98);
        auto asset = Asset::make(file);
        const auto video = await(asset->loadTracks(MediaType::Video)).at(0);
        const auto audio = await(asset->loadTracks(MediaType::Audio)).at(0);
        const TimeRange late = lateSound ? audio.timeRange() : video.timeRange();
        const TimeRange early = lateSound ? video.timeRange() : audio.timeRange();
        // The late stream must keep its start of 0.98 s. If each track were moved to begin at
        // zero, sound and picture would be 0.98 s apart.
        EXPECT_NEAR(late.start.seconds(), 0.98, 1e-3);
        EXPECT_NEAR(late.end().seconds(), 5.0, 0.03);
        EXPECT_EQ(early.start, MediaTime::zero());
        EXPECT_NEAR(early.end().seconds(), 5.0, 0.03);
        EXPECT_NEAR(await(asset->loadDuration()).seconds(), 5.0, 0.03);
    }
}

TEST(Asset, NaturalSizeIsTheShapePlayersShow)
{
    TempDir dir;
    const auto file = makeNonSquarePixelMovie(dir.path());
    const auto video = await(Asset::make(file)->loadTracks(MediaType::Video)).at(0);
    // The stored 1278 pixels are shown 4/3 as wide, 1278 * 4 / 3 = 1704, with the height
    // unchanged. The stretch is part of the natural size, so the transform stays the identity and
    // must not apply it again.
    EXPECT_EQ(await(video.loadNaturalSize()), (Size{1704, 718}));
    EXPECT_EQ(video.info().pixelSize, (Size{1278, 718}));
    EXPECT_TRUE(await(video.loadPreferredTransform()).isIdentity());
}

TEST(Asset, DamagedFilesSayWhatIsWrongWithTheirName)
{
    TempDir dir;
    // The keys must match the what of each generated movie. at() throws on an unknown one, so a
    // new kind of damage without an expected text fails the test.
    const std::map<std::string, std::string> expected{
        {"garbage", "is damaged or isn’t a supported video."},
        {"empty", "is damaged or isn’t a supported video."},
        {"no-index", "is damaged or incomplete."},
        {"no-tracks", "is damaged or incomplete."},
        {"no-samples", "is damaged or incomplete."},
    };
    for (const DamagedMovie& movie : makeUnreadableMovies(dir.path())) {
        SCOPED_TRACE(movie.what);
        try {
            await(Asset::make(movie.file)->loadTracks(MediaType::Audio));
            FAIL() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.description(), "The file “" + movie.file.filename().string() + "” " + expected.at(movie.what));
        }
    }
    // A file that is not there keeps FFmpeg's own words.
    try {
        await(Asset::make(dir / "missing.mp4")->loadTracks(MediaType::Video));
        FAIL() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.description(), "The file “missing.mp4” couldn’t be opened: No such file or directory.");
    }
    // A movie whose index is whole opens, however much of its media data is missing.
    EXPECT_EQ(await(Asset::make(makeCutShortMovie(dir.path()))->loadTracks(MediaType::Audio)).size(), 1u);
}

// Damaged files give FFmpeg codes it has no text for; the user is told what that means.
TEST(FFmpegErrorText, CodesWithoutTextSayTheFileIsDamaged)
{
    EXPECT_EQ(ff::sourceErrorText("clip.mp4", "read", -50531338), "The file “clip.mp4” is damaged or isn’t a supported video.");
    // FFmpeg does have a text for this code, but it is replaced by the same sentence about damage.
    EXPECT_EQ(ff::sourceErrorText("clip.mp4", "read", AVERROR_INVALIDDATA),
              "The file “clip.mp4” is damaged or isn’t a supported video.");
    // A system error keeps its own reason, and the verb passed in completes the sentence: "read"
    // gives "couldn’t be read".
    EXPECT_EQ(ff::sourceErrorText("clip.mp4", "read", AVERROR(EACCES)), "The file “clip.mp4” couldn’t be read: Permission denied.");
}
