/*
 * Runs real audio extractions on movies generated with ffmpeg and checks the resulting file, its
 * stated duration, the progress reports and the error texts. Each test builds its movie in a
 * TempDir, starts extractAudio and waits in await for a result or an exception. Progress reports
 * can still be on their way when await returns, so the first two tests let the event loop run
 * before judging them. An extracted file lands in the system's temporary directory, outside the
 * TempDir, so a test that succeeds in extracting removes it by itself.
 */
#include "transcription/VideoProcessor.h"

#include "Fixtures.h"
#include "UnusualMovies.h"
#include "transcription/SpeechAudio.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdlib>
#include <map>
#include <regex>

using namespace korvani;
using namespace korvani::test;

namespace {

// Points the temporary directory at a folder of its own while it lives, so a test sees every
// file an extraction leaves behind.
class PrivateTemporaryDirectory {
public:
    explicit PrivateTemporaryDirectory(const std::filesystem::path& folder)
    {
        // The value is copied before setenv runs, because the pointer getenv returns may not stay
        // valid once the environment changes.
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        // The folder has to exist first: std::filesystem::temp_directory_path reports an error
        // when TMPDIR names something that is not a directory.
        std::filesystem::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~PrivateTemporaryDirectory()
    {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A copy would put the old value back a second time, possibly while another object still
    // redirects the variable.
    PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
    PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;

private:
    // Empty when TMPDIR was not set at all, in which case the destructor removes the variable
    // instead of giving it a value.
    std::optional<std::string> old_;
};

// Ten minutes of plain PCM sound under a one-frame-per-second picture: quick to make, slow to export.
std::filesystem::path makeLongMovie(const std::filesystem::path& folder)
{
    const auto file = folder / "long.mov";
    // One frame a second makes only 600 tiny pictures to encode, and PCM needs no compression, yet
    // the export still has 600 × 44100 = 26,460,000 samples to work through.
    ffmpeg({"-f", "lavfi", "-i", "color=size=64x36:rate=1:duration=600", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=600", "-c:v", "libx264", "-preset", "ultrafast",
            "-c:a", "pcm_s16le", file.string()});
    return file;
}

// Counts the direct entries only, without descending into subfolders; a missing folder throws
// instead of counting as zero.
size_t filesIn(const std::filesystem::path& folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

} // namespace

TEST(VideoProcessor, ExtractsTheWholeSoundIntoAFreshM4AFile)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mov", {.width = 160, .height = 90, .seconds = 3});
    VideoProcessor processor;
    std::vector<double> progress;
    const auto first = await(processor.extractAudio(source, [&](double p) { progress.push_back(p); }, TaskHandle()));
    // The last report may be delivered after await has returned, so the loop runs until 1.0
    // arrives; the checks below decide whether it did.
    spinUntil([&] { return !progress.empty() && progress.back() == 1.0; });
    // The same source again, this time without a progress callback, to show that a second
    // extraction gets a file of its own.
    const auto second = await(processor.extractAudio(source, nullptr, TaskHandle()));

    EXPECT_EQ(first.url.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(std::regex_match(first.url.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a")))
        << first.url;
    EXPECT_NE(first.url, second.url);
    EXPECT_NEAR(first.duration, 3.0, 0.05);
    EXPECT_EQ(probe(first.url, "stream=codec_name", "a:0"), "aac");
    EXPECT_NEAR(std::stod(probe(first.url, "format=duration")), 3.0, 0.1);
    // An empty answer from the probe means the file has no video stream, so only the sound was
    // carried over.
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
    // Lets calls that are still queued arrive first; otherwise a late progress report would escape
    // the count.
    runPosted();
    EXPECT_EQ(calls, 0);
}

TEST(VideoProcessor, CancellationEndsTheExportWithTheCancellationError)
{
    TempDir dir;
    const auto source = makeLongMovie(dir.path());
    VideoProcessor processor;
    TaskHandle task;
    // The timer holds a copy of the handle, so this works only because copies share one
    // cancellation state. It fires while await is running the event loop.
    QTimer::singleShot(100, [task] { task.cancel(); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(await(processor.extractAudio(source, nullptr, task)), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A handle cancelled before the call must give the same error as one cancelled during the
    // export.
    TaskHandle early;
    early.cancel();
    EXPECT_THROW(await(processor.extractAudio(source, nullptr, early)), CancellationError);
}

// Sound that starts late is written at its place on the file's timeline, so the recogniser
// hears it to the end and its words get the file's times.
TEST(VideoProcessor, LateSoundIsExtractedAtItsPlaceToTheEnd)
{
    TempDir dir;
    const auto source = makeLateStreamMovie(dir.path(), true, 0.98);
    VideoProcessor processor;
    const auto extracted = await(processor.extractAudio(source, nullptr, TaskHandle()));
    EXPECT_NEAR(extracted.duration, 5.0, 0.03);
    EXPECT_NEAR(std::stod(probe(extracted.url, "format=duration")), 5.0, 0.05);

    const std::atomic<bool> notCancelled{false};
    const auto speech = decodeSpeechAudio(extracted.url, notCancelled);
    std::filesystem::remove(extracted.url);
    EXPECT_NEAR(double(speech.size()), 5.0 * speechSampleRate, 0.02 * speechSampleRate);
    // The beep lies at 4.5–4.7 s of the file.
    size_t onset = 0;
    // Stops at the first sample of amplitude 3000 or more. In a silent result onset reaches
    // speech.size(), about 5 s, and the check for 4.5 s fails.
    while (onset < speech.size() && std::abs(speech[onset]) < 3000)
        ++onset;
    EXPECT_NEAR(double(onset) / speechSampleRate, 4.5, 0.003);
    int16_t loudest = 0;
    // The window keeps 0.05 s away from both ends of the beep, so only its steady part is
    // measured.
    for (size_t i = size_t(4.55 * speechSampleRate); i < size_t(4.65 * speechSampleRate) && i < speech.size(); ++i)
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(speech[i])));
    EXPECT_GT(loudest, 20000);

    // Cut short, the late sound ends before the end its start and length state.
    try {
        await(processor.extractAudio(cutShort(source, 0.6), nullptr, TaskHandle()));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(),
                  "The file “cut-short-late-sound.mov” ends before its stated length; it may be damaged or incomplete.");
    }
}

// A failed or cancelled extraction takes the file it began with it; the caller never sees it.
TEST(VideoProcessor, FailedOrCancelledExtractionsLeaveNoFile)
{
    TempDir dir;
    const auto longSource = makeLongMovie(dir.path());
    const auto cutShort = makeCutShortMovie(dir.path());

    enum class End { cancelledBeforeStart, cancelledMidWay, failedMidWay };
    for (const End end : {End::cancelledBeforeStart, End::cancelledMidWay, End::failedMidWay}) {
        SCOPED_TRACE(int(end));
        const auto temporary = dir / ("tmp" + std::to_string(int(end)));
        // Each round gets its own folder, such as "tmp1" for cancelledMidWay, so a leftover from
        // one round cannot be counted in another. The source movies were made outside it
        // beforehand. Being declared before the processor, the redirection outlasts it.
        PrivateTemporaryDirectory redirected(temporary);
        VideoProcessor processor;
        TaskHandle task;
        if (end == End::cancelledBeforeStart)
            task.cancel();
        int reports = 0;
        // Cancelling from the first report, not from a timer, ensures that the export has begun.
        // In the other rounds the callback only counts.
        const auto onProgress = [&, task](double) mutable {
            if (++reports == 1 && end == End::cancelledMidWay)
                task.cancel();
        };
        try {
            await(processor.extractAudio(end == End::failedMidWay ? cutShort : longSource, onProgress, task));
            FAIL() << "no error";
        } catch (const CancellationError&) {
            EXPECT_NE(end, End::failedMidWay);
        } catch (const Error& e) {
            EXPECT_EQ(end, End::failedMidWay);
            EXPECT_EQ(e.description(),
                      "The file “cut-short-long.mp4” ends before its stated length; it may be damaged or incomplete.");
        }
        // Without a report the empty folder would prove little, as the extraction might have ended
        // before it had begun a file.
        if (end != End::cancelledBeforeStart) {
            EXPECT_GT(reports, 0) << "ended before the export got under way";
        }
        EXPECT_EQ(filesIn(temporary), 0u);
    }
}

// A damaged movie says so, not that it has no sound.
TEST(VideoProcessor, DamagedMoviesSayTheyAreDamaged)
{
    TempDir dir;
    // Keyed by DamagedMovie::what and holding the end of the message after the quoted file name. A
    // new kind of damaged movie needs an entry here, because at() throws for an unknown key.
    const std::map<std::string, std::string> expected{
        {"garbage", "is damaged or isn’t a supported video."}, {"empty", "is damaged or isn’t a supported video."},
        {"no-index", "is damaged or incomplete."},             {"no-tracks", "is damaged or incomplete."},
        {"no-samples", "is damaged or incomplete."},
    };
    // One processor serves all the movies, so a failed extraction must not affect the next one.
    VideoProcessor processor;
    for (const DamagedMovie& movie : makeUnreadableMovies(dir.path())) {
        SCOPED_TRACE(movie.what);
        try {
            await(processor.extractAudio(movie.file, nullptr, TaskHandle()));
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), "The file “" + movie.file.filename().string() + "” " + expected.at(movie.what));
        }
    }
}
