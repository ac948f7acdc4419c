/*
 * Tests SpeechService from end to end with real models and ffmpeg-made files: recognition quality,
 * word times, progress, permission, missing or broken models, cancelling and unusable files. The
 * clips and one long concatenation are built once for the suite and only read afterwards. Most
 * tests pass a ProgressLog callback to transcribe, await the call on the main thread and then look
 * at the words or the error together with the logged values. Before checking that nothing arrives
 * late they call runPosted(), so that a tick still waiting on the main thread would show up.
 */
#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/SpeechService.h"
#include "base/MainThread.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

using namespace korvani;
using namespace korvani::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
// Loosens the processor time limit of the cancel test, as instrumented code runs several times
// slower.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

class SpeechServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TempDir;
        clips = new std::vector<std::filesystem::path>(libriVoxM4a(folder->path()));
        // Long enough to be split into chunks and to still be running when a test cancels it.
        longSpeech = new std::filesystem::path(libriVoxConcatenation(folder->path(), 3));
    }
    static void TearDownTestSuite()
    {
        delete longSpeech;
        delete clips;
        delete folder;
    }

    static inline TempDir* folder = nullptr;
    static inline std::vector<std::filesystem::path>* clips = nullptr;
    static inline std::filesystem::path* longSpeech = nullptr;  // about 75 s of speech
};

// Every value the callback got, with a check that each arrived on the main thread.
struct ProgressLog {
    std::vector<double> values;
    bool offMainThread = false;
    std::function<void(double)> callback()
    {
        // The lambda holds a pointer to this log, so the log must stay in place until the last
        // tick has been delivered. Arrival on another thread is only noted here, and the test
        // checks the flag afterwards.
        return [this](double value) {
            offMainThread |= !isMainThread();
            values.push_back(value);
        };
    }
};

// The exception has to be rethrown to learn its type. Error is caught first; any other standard
// exception gets the prefix "foreign: ", so it cannot pass for an expected description.
std::string descriptionOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return std::string("foreign: ") + e.what();
    }
}

std::vector<std::string> texts(const std::vector<SpeechSegment>& words)
{
    std::vector<std::string> result;
    for (const auto& word : words)
        result.push_back(word.text);
    return result;
}

// Words must have a positive length, come in order and not overlap. The 1e-9 absorbs rounding
// where one word starts exactly at the end of the previous one, and the last word may run 0.05 s
// past the given duration.
void expectSaneTimes(const std::vector<SpeechSegment>& words, double duration)
{
    double previousEnd = 0;
    for (const auto& word : words) {
        EXPECT_LT(word.start, word.end) << word.text;
        EXPECT_GE(word.start, previousEnd - 1e-9) << word.text;
        EXPECT_LE(word.end, duration + 0.05) << word.text;
        previousEnd = word.end;
    }
}

// Throws if the probe prints no number, so a broken test file fails the test instead of counting
// as 0 s.
double durationOf(const std::filesystem::path& file) { return std::stod(probe(file, "format=duration")); }

} // namespace

TEST_F(SpeechServiceTest, RecognisesRecordedSpeechWithSaneTimes)
{
    SpeechService service;
    const auto reference = libriVoxClips();
    size_t errors = 0, words = 0;
    // clips and reference both follow the order of libriVoxClips(), so one index serves both.
    for (size_t i = 0; i < clips->size(); ++i) {
        const double duration = durationOf((*clips)[i]);
        ProgressLog progress;
        const auto found = await(service.transcribe((*clips)[i], duration, "en-US", progress.callback(), TaskHandle()));
        expectSaneTimes(found, duration);
        for (const auto& word : found) {
            // Recognisers use such signs for entries that are not plain words, for example <s>,
            // [NOISE] or a second pronunciation like read(2). They must not reach the caller.
            EXPECT_EQ(word.text.find_first_of("<>[]()"), std::string::npos) << word.text;
            EXPECT_FALSE(word.text.empty());
        }
        errors += wordErrors(reference[i].words, texts(found));
        words += reference[i].words.size();

        // 1.0 comes last and nothing follows it.
        runPosted();
        ASSERT_FALSE(progress.values.empty());
        EXPECT_EQ(progress.values.back(), 1.0);
        // All values but the last are estimates and stay at or below 0.95, so 1.0 can only mean
        // that the call is done.
        for (size_t v = 0; v + 1 < progress.values.size(); ++v)
            EXPECT_LE(progress.values[v], 0.95);
        EXPECT_FALSE(progress.offMainThread);
    }
    // Errors are summed over all clips before dividing, so a short clip does not weigh as much as
    // a long one.
    const double wer = double(errors) / double(words);
    std::printf("word error rate over %zu words: %.1f %%\n", words, wer * 100);
    EXPECT_LE(wer, 0.35);
}

TEST_F(SpeechServiceTest, LongSpeechSplitIntoChunksKeepsEveryWordOnce)
{
    // The concatenation is cut into chunks recognised in parallel; a word lost or doubled at a
    // chunk edge would show as errors against the concatenated reference.
    SpeechService service;
    // Built with the same number of rounds as longSpeech in the suite set-up; the two must change
    // together.
    std::vector<std::string> reference;
    for (int round = 0; round < 3; ++round)
        for (const auto& clip : libriVoxClips())
            reference.insert(reference.end(), clip.words.begin(), clip.words.end());
    const double duration = durationOf(*longSpeech);
    const auto found = await(service.transcribe(*longSpeech, duration, "en-US", [](double) {}, TaskHandle()));
    expectSaneTimes(found, duration);
    const double wer = double(wordErrors(reference, texts(found))) / double(reference.size());
    std::printf("concatenation: %zu words recognised for %zu, word error rate %.1f %%\n", found.size(),
                reference.size(), wer * 100);
    EXPECT_LE(wer, 0.35);
    // The error rate alone would not tell lost words from doubled ones. With 71 words a round the
    // reference has 213, so between 182 and 244 found words pass.
    EXPECT_NEAR(double(found.size()), double(reference.size()), 0.15 * double(reference.size()));
}

TEST_F(SpeechServiceTest, LocaleWithoutModelFailsBeforeAnyProgress)
{
    // A half-installed model (no dictionary) counts as none.
    const auto models = std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) / "models";
    std::filesystem::create_directories(models / "fr-FR" / "acoustic-model");
    // The acoustic model folder and the language model exist, so only the missing dictionary can
    // rule the locale out.
    std::ofstream(models / "fr-FR" / "language-model.lm.bin") << "x";

    SpeechService service;
    // "../en-US" would lead out of the models folder if it were simply joined to the path; it has
    // to be refused like an unknown locale.
    for (const std::string locale : {"de-DE", "fr-FR", "../en-US", ""}) {
        ProgressLog progress;
        try {
            await(service.transcribe(clips->front(), 7, locale, progress.callback(), TaskHandle()));
            ADD_FAILURE() << "no error for " << locale;
        } catch (const SpeechService::SpeechError& error) {
            EXPECT_EQ(error.kind(), SpeechService::SpeechError::Kind::recognizerUnavailable);
            // The message repeats the locale exactly as it was passed in.
            EXPECT_EQ(error.description(), "Speech recognizer is not available for '" + locale + "'.");
        }
        // Lets any tick that is still waiting arrive, so the empty log below really means that
        // none was sent.
        runPosted();
        EXPECT_TRUE(progress.values.empty()) << locale;
    }
    std::filesystem::remove_all(models / "fr-FR");
}

TEST_F(SpeechServiceTest, LocaleWithInstalledModelIsRecognised)
{
    // A user-installed model: Debian's English model laid out under another locale's folder.
    const auto folderOfLocale = std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) / "models" / "en-GB";
    std::filesystem::create_directories(folderOfLocale);
    const std::filesystem::path debian = "/usr/share/pocketsphinx/model/en-us";
    // Links avoid copying the model. Creating one fails if the name already exists, so the folder
    // has to be removed at the end of the test; remove_all deletes the links themselves and leaves
    // their targets alone.
    std::filesystem::create_directory_symlink(debian / "en-us", folderOfLocale / "acoustic-model");
    std::filesystem::create_symlink(debian / "en-us.lm.bin", folderOfLocale / "language-model.lm.bin");
    std::filesystem::create_symlink(debian / "cmudict-en-us.dict", folderOfLocale / "dictionary.dict");

    SpeechService service;
    const auto found = await(service.transcribe((*clips)[1], 3, "en-GB", [](double) {}, TaskHandle()));
    const auto reference = libriVoxClips()[1].words;
    // Only shows that the model under the other locale was really used, so up to half the words
    // may be wrong. The error rate proper is checked on en-US.
    EXPECT_LE(wordErrors(reference, texts(found)), reference.size() / 2) << found.size() << " words";
    std::filesystem::remove_all(folderOfLocale);
}

TEST_F(SpeechServiceTest, BrokenModelFailsWithTheRecognisersError)
{
    const auto folderOfLocale = std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) / "models" / "nl-NL";
    // All three parts exist by name, unlike in the half-installed fr-FR model, so the locale
    // counts as available and the failure comes later, when the model is loaded. The error is
    // therefore a RecognitionError and not a SpeechError.
    std::filesystem::create_directories(folderOfLocale / "acoustic-model");
    std::ofstream(folderOfLocale / "language-model.lm.bin") << "not a language model";
    std::ofstream(folderOfLocale / "dictionary.dict") << "hallo HH AH L OW\n";

    SpeechService service;
    ProgressLog progress;
    try {
        await(service.transcribe((*clips)[1], 3, "nl-NL", progress.callback(), TaskHandle()));
        ADD_FAILURE() << "no error";
    } catch (const SpeechRecognizer::RecognitionError& error) {
        EXPECT_EQ(error.description(), "The speech model for 'nl-NL' could not be loaded.");
    }
    runPosted();
    // Ticks may have been sent before the loading failed, so the log need not be empty, but it
    // must not report completion.
    for (double value : progress.values)
        EXPECT_LT(value, 1.0);
    std::filesystem::remove_all(folderOfLocale);
}

TEST(SpeechPermission, MapsEveryAnswer)
{
    using Status = SpeechAuthorization::Status;
    const std::string denied = "Speech recognition permission was denied. Enable it in System Settings \u203A Privacy.";
    const std::string restricted = "Speech recognition is restricted on this device.";
    const struct {
        Status answer;
        std::string error;  // empty: granted
    } cases[] = {{Status::authorized, ""},
                 {Status::denied, denied},
                 {Status::notDetermined, denied},
                 {Status::restricted, restricted},
                 {Status(7), denied}};
    // Only `authorized` grants. An open question counts as denied, and so does 7, which stands for
    // a value outside the named ones. The variable `error` stays empty when nothing is thrown,
    // which matches the granted case.
    for (const auto& c : cases) {
        SpeechService service(std::make_shared<SpeechAuthorization>(c.answer));
        std::string error;
        try {
            await(service.requestPermission());
        } catch (const SpeechService::SpeechError& e) {
            error = e.description();
        }
        EXPECT_EQ(error, c.error) << int(c.answer);
    }
    // A service built without an authorization object grants the permission.
    SpeechService byDefault;
    EXPECT_NO_THROW(await(byDefault.requestPermission()));
}

TEST_F(SpeechServiceTest, EstimatesFollowTheCurveOfTheAudioLength)
{
    // The clock jumps to the next listed time on every reading; the first reading is the start.
    // The recognition of the long file outlasts the ticks that are checked, then it is cancelled.
    const struct {
        double audioDuration;
        // One entry more than `expected`, because the first reading only marks the start.
        std::vector<double> times;
        // The values fit 1 - exp(-t / T), capped at 0.95. For 10 s of audio T is 8 s, so 6 s give
        // 1 - exp(-0.75) = 0.5276, and 24 s would give 0.9502 and are capped. For the lengths 3, 0
        // and -4 T is 4 s, so 6 s give 1 - exp(-1.5) = 0.7769. In the second case the clock steps
        // back from 6 to 1 and the estimate falls with it.
        std::vector<double> expected;
    } cases[] = {{10, {0, 0, 1, 6, 12, 24, 100}, {0, 0.1175, 0.5276, 0.7769, 0.95, 0.95}},
                 {3, {0, 6, 1}, {0.7769, 0.2212}},
                 {0, {0, 6}, {0.7769}},
                 {-4, {0, 6}, {0.7769}}};
    for (const auto& c : cases) {
        // Shared, so that copies of the clock function go on counting together. Once the list is
        // used up the clock stays at its last time, and further ticks repeat the last value.
        auto readings = std::make_shared<size_t>(0);
        SpeechService service(std::make_shared<SpeechAuthorization>(), [times = c.times, readings] {
            return times[std::min((*readings)++, times.size() - 1)];
        });
        ProgressLog progress;
        TaskHandle task;
        // The duration given here is not that of the file: the curve must follow the argument,
        // while the long file only keeps the recognition busy.
        auto call = service.transcribe(*longSpeech, c.audioDuration, "en-US", progress.callback(), task);
        ASSERT_TRUE(spinUntil([&] { return progress.values.size() >= c.expected.size(); }, 10s));
        task.cancel();
        try {
            await(std::move(call));
            ADD_FAILURE() << "finished before the ticks were seen";
        } catch (const SpeechRecognizer::RecognitionError& error) {
            EXPECT_EQ(error.kind(), SpeechRecognizer::RecognitionError::Kind::cancelled);
        }
        // More ticks than expected may have arrived before the cancel took effect; only the listed
        // ones are compared.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(progress.values[i], c.expected[i], 0.0001) << "duration " << c.audioDuration << " tick " << i;
        EXPECT_FALSE(progress.offMainThread);
    }
}

TEST_F(SpeechServiceTest, CancelStopsRecognitionPromptly)
{
    SpeechService service;
    ProgressLog progress;
    TaskHandle task;
    auto call = service.transcribe(*longSpeech, 75, "en-US", progress.callback(), task);
    ASSERT_TRUE(spinUntil([&] { return !progress.values.empty(); }));
    // Well into recognition: three ticks of the estimate, the first at the start.
    ASSERT_TRUE(spinUntil([&] { return progress.values.size() >= 3; }));
    const auto cancelledAt = Clock::now();
    // Read before the cancel, so that all the work done after it is counted.
    const double processorAtCancel = processCpuSeconds();
    task.cancel();
    std::exception_ptr error;
    try {
        await(std::move(call));
    } catch (...) {
        error = std::current_exception();
    }
    // The decoders stop within the block they work on: 3 to 4 s of processor time after the
    // cancel (three times that under the sanitizers), however long a busy machine makes it on the
    // wall clock, where the rest of the recognition would take over 20 s.
    const double seconds = std::chrono::duration<double>(Clock::now() - cancelledAt).count();
    const double processor = processCpuSeconds() - processorAtCancel;
    // The wall clock time is only printed; the limit below applies to processor time.
    std::printf("cancelled after %.3f s, %.3f s of processor time\n", seconds, processor);
    EXPECT_LT(processor, sanitized ? 30.0 : 10.0);
    ASSERT_TRUE(error);
    EXPECT_EQ(descriptionOf(error), SpeechRecognizer::RecognitionError::cancelled().description());
    // The count is taken as soon as the call has ended, so a tick delivered by runPosted() would
    // raise it.
    const size_t delivered = progress.values.size();
    runPosted();
    EXPECT_EQ(progress.values.size(), delivered) << "ticks after the call ended";
    // A cancelled call must not end with 1.0.
    for (double value : progress.values)
        EXPECT_LE(value, 0.95);
}

TEST_F(SpeechServiceTest, CancelBeforeTheCallReachesTheRecognition)
{
    SpeechService service;
    TaskHandle task;
    // Cancelled before transcribe is called, so the call has to notice a cancel that is already
    // set and not only one that comes later.
    task.cancel();
    const auto started = Clock::now();
    try {
        await(service.transcribe(*longSpeech, 50, "en-US", [](double) {}, task));
        ADD_FAILURE() << "no error";
    } catch (const SpeechRecognizer::RecognitionError& error) {
        EXPECT_EQ(error.kind(), SpeechRecognizer::RecognitionError::Kind::cancelled);
    }
    // Recognising the whole file would take far longer than 2 s, so this shows that the work was
    // not done first and then thrown away.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 2.0);
}

TEST_F(SpeechServiceTest, UnusableFilesEndWithAnErrorOrNoWords)
{
    const auto text = folder->path() / "notes.m4a";
    std::ofstream(text) << "These are not the sounds you are looking for.\n";
    const auto empty = folder->path() / "empty.m4a";
    // Opening the stream creates a file of zero bytes. The braces matter: with parentheses the
    // statement would be read as the declaration of a variable named `empty`.
    std::ofstream{empty};
    const auto silent = folder->path() / "silent.m4a";
    ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "4", "-c:a", "aac", silent.string()});
    // A valid movie without a sound track. It has nothing to decode and must end with an error,
    // while the silent file has a track and ends without words.
    const auto videoOnly = folder->path() / "video-only.mp4";
    makeVideo(videoOnly, {.seconds = 1, .audio = false});

    // What cannot be read as sound is an error; sound that holds no speech gives no words.
    const struct {
        std::filesystem::path file;
        bool unreadable;
    } cases[] = {{text, true}, {empty, true}, {silent, false}, {videoOnly, true}, {folder->path() / "missing.m4a", true}};
    SpeechService service;
    for (const auto& c : cases) {
        // Names the file in each failure message below, since most of the checks do not.
        SCOPED_TRACE(c.file.filename().string());
        ProgressLog progress;
        try {
            const auto found = await(service.transcribe(c.file, 4, "en-US", progress.callback(), TaskHandle()));
            EXPECT_FALSE(c.unreadable) << "no error";
            EXPECT_TRUE(found.empty()) << found.size() << " words";
            runPosted();
            ASSERT_FALSE(progress.values.empty());
            // Finding no words is still a success, so the progress has to reach 1.0.
            EXPECT_EQ(progress.values.back(), 1.0);
        } catch (const SpeechRecognizer::RecognitionError& error) {
            EXPECT_TRUE(c.unreadable) << error.description();
            EXPECT_EQ(error.kind(), SpeechRecognizer::RecognitionError::Kind::unreadableAudio);
            EXPECT_NE(error.description().find("could not be read"), std::string::npos);
            runPosted();
            for (double value : progress.values)
                EXPECT_LT(value, 1.0);
        }
    }
}
