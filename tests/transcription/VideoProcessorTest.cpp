#include "transcription/VideoProcessor.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <regex>

using namespace korvani;
using namespace korvani::test;

TEST(VideoProcessor, ExtractsTheWholeSoundIntoAFreshM4AFile)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mov", {.width = 160, .height = 90, .seconds = 3});
    VideoProcessor processor;
    std::vector<double> progress;
    const auto first = await(processor.extractAudio(source, [&](double p) { progress.push_back(p); }, TaskHandle()));
    spinUntil([&] { return !progress.empty() && progress.back() == 1.0; });
    const auto second = await(processor.extractAudio(source, nullptr, TaskHandle()));

    EXPECT_EQ(first.url.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(std::regex_match(first.url.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a")))
        << first.url;
    EXPECT_NE(first.url, second.url);
    EXPECT_NEAR(first.duration, 3.0, 0.05);
    EXPECT_EQ(probe(first.url, "stream=codec_name", "a:0"), "aac");
    EXPECT_NEAR(std::stod(probe(first.url, "format=duration")), 3.0, 0.1);
    EXPECT_EQ(probe(first.url, "stream=codec_type", "v"), "");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    std::filesystem::remove(first.url);
    std::filesystem::remove(second.url);
}

TEST(VideoProcessor, MovieWithoutSoundFailsBeforeAnyProgress)
{
    TempDir dir;
    const auto source = makeVideo(dir / "silent.mp4", {.width = 160, .height = 90, .seconds = 1, .audio = false});
    VideoProcessor processor;
    int calls = 0;
    try {
        await(processor.extractAudio(source, [&](double) { ++calls; }, TaskHandle()));
        FAIL() << "no error";
    } catch (const VideoProcessor::ProcessingError& e) {
        EXPECT_EQ(e.description(), "The selected video has no audio track.");
    }
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST(VideoProcessor, CancellationEndsTheExportWithTheCancellationError)
{
    TempDir dir;
    // Ten minutes of plain PCM sound under a one-frame-per-second picture: quick to make, slow to export.
    const auto source = dir / "long.mov";
    ffmpeg({"-f", "lavfi", "-i", "color=size=64x36:rate=1:duration=600", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=600", "-c:v", "libx264", "-preset", "ultrafast",
            "-c:a", "pcm_s16le", source.string()});
    VideoProcessor processor;
    TaskHandle task;
    QTimer::singleShot(100, [task] { task.cancel(); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(await(processor.extractAudio(source, nullptr, task)), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    TaskHandle early;
    early.cancel();
    EXPECT_THROW(await(processor.extractAudio(source, nullptr, early)), CancellationError);
}
