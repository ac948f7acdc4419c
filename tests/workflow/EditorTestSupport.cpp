/*
 * Drives a ContentView through whole workflows without real dialogs, and makes the media and
 * measurements those runs need. The suite setup creates a folder, points TMPDIR into it and
 * renders one spoken video that the tests of the suite share. An Editor then queues a panel
 * answer, starts an operation and runs the event loop until its busy flag falls. The suite's
 * folder and video live in file-level variables, so the fixture's static functions work only
 * between suite setup and teardown.
 */
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>
#include <fstream>

namespace korvani::test {

namespace {

// An empty queue and a queued nullopt both read as a cancelled panel. The queue is taken by
// reference because each answer is used once.
std::optional<std::filesystem::path> next(std::deque<std::optional<std::filesystem::path>>& answers)
{
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

// ffmpeg arguments reading the LibriVox clips as one looping input, cut to `seconds`.
std::vector<std::string> speechInput(const std::filesystem::path& listFile, double seconds)
{
    std::string list;
    for (const char* clip : {"0870", "0880", "0890", "0920", "0930"})
        list += std::string("file '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
                clip + ".wav'\n";
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before ffmpeg reads it.
    std::ofstream(listFile) << list;
    // The input loops without end, so the -t limit is what makes the run finish. The list holds
    // absolute paths, which the concat reader accepts only with -safe 0.
    return {"-stream_loop", "-1", "-f", "concat", "-safe", "0", "-i", listFile.string(), "-t", std::to_string(seconds)};
}

// How long the calling thread has stood ready to run while others ran, in milliseconds.
double readyWaitMilliseconds()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    // The first two fields are nanoseconds spent running and spent waiting for a processor. If the
    // file cannot be read both stay 0, and the own gap then equals the wall gap.
    unsigned long long running = 0, waiting = 0;
    stat >> running >> waiting;
    return double(waiting) / 1e6;
}

} // namespace

std::optional<std::filesystem::path> ScriptedFilePanels::chooseVideo()
{
    ++videoPanels;
    return next(videos);
}

std::optional<std::filesystem::path> ScriptedFilePanels::chooseExportDestination()
{
    ++exportPanels;
    // Runs before the answer is taken, so a test can look at the view as it is while the panel is
    // still open.
    if (whileExportPanelIsOpen)
        whileExportPanelIsOpen();
    return next(destinations);
}

Editor::Editor(ContentView::Clock now, std::shared_ptr<SpeechAuthorization> authorization)
    : view(std::make_unique<ContentView>(ContentView::Dependencies{panels, std::move(authorization), std::move(now)}))
{
}

void Editor::open(const std::filesystem::path& video, const std::string& languageId)
{
    // The answer has to be queued before the picker opens, or the call would count as cancelled.
    panels->videos.push_back(video);
    view->openFilePicker();
    view->setSelectedLanguageId(QString::fromStdString(languageId));
}

void Editor::transcribe()
{
    view->transcribe();
    // Waits for the end of the operation, not for its success. A fatal failure only leaves this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(runUntil([&] { return !view->isProcessing(); }, std::chrono::seconds(120)));
}

void Editor::buildPreview()
{
    view->preview();
    ASSERT_TRUE(runUntil([&] { return !view->isBuildingPreview(); }, std::chrono::seconds(60)));
}

std::filesystem::path makeSpokenVideo(const std::filesystem::path& file, double seconds)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=" + std::to_string(seconds)};
    const auto speech = speechInput(file.string() + ".txt", seconds);
    args.insert(args.end(), speech.begin(), speech.end());
    for (const char* a : {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-shortest"})
        args.emplace_back(a);
    args.push_back(file.string());
    ffmpeg(args);
    return file;
}

std::filesystem::path makeSpokenAudioOnly(const std::filesystem::path& file, double seconds)
{
    std::vector<std::string> args = speechInput(file.string() + ".txt", seconds);
    for (const char* a : {"-c:a", "aac"})
        args.emplace_back(a);
    args.push_back(file.string());
    ffmpeg(args);
    return file;
}

int countAudioFiles(const std::filesystem::path& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().extension() == ".m4a";
    return count;
}

namespace {

std::vector<std::string> taskNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, names.emplace_back());
    }
    return names;
}

} // namespace

int threadCount()
{
    const std::vector<std::string> names = taskNames();
    return int(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name != "threaded-ml"; }));
}

std::string threadNames()
{
    std::string names;
    for (const std::string& name : taskNames())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

namespace {
std::unique_ptr<TempDir> suiteFolder;
std::filesystem::path suiteSpokenVideo;
QByteArray previousTemporaryDirectory;
} // namespace

void WorkflowTest::SetUpTestSuite()
{
    // The old value is kept for the teardown, which unsets the variable if it was empty or
    // missing. The folder has to exist before audioFolder() is called, since that path is built
    // from it.
    previousTemporaryDirectory = qgetenv("TMPDIR");
    suiteFolder = std::make_unique<TempDir>();
    std::filesystem::create_directory(audioFolder());
    // The extraction writes under the temporary directory: here, a folder the tests can look into.
    qputenv("TMPDIR", QByteArray::fromStdString(audioFolder().string()));
    suiteSpokenVideo = makeSpokenVideo(folder() / "spoken.mp4", 8);
}

void WorkflowTest::TearDownTestSuite()
{
    if (previousTemporaryDirectory.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTemporaryDirectory);
    // Released last, once TMPDIR no longer points into it.
    suiteFolder.reset();
}

void WorkflowTest::SetUp()
{
    QSettings().remove("subtitleSettings_v1");
}

std::filesystem::path WorkflowTest::folder()
{
    return suiteFolder->path();
}

const std::filesystem::path& WorkflowTest::spokenVideo()
{
    return suiteSpokenVideo;
}

std::filesystem::path WorkflowTest::audioFolder()
{
    return folder() / "tmp";
}

void WorkflowTest::prepareRunningPreview(Editor& editor)
{
    editor.open(spokenVideo());
    ASSERT_NO_FATAL_FAILURE(editor.transcribe());
    ASSERT_GE(editor.view->segments().size(), 3u) << editor.view->statusText().toStdString();
    // Transcription leaves the words selected, so toggling the first one removes it. With at least
    // three words, two or more remain for the preview.
    editor.view->toggleWord(0);
    ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
    ASSERT_EQ(editor.view->statusText(), "Ready");
    ASSERT_NE(editor.view->previewPlayer(), nullptr);
}

LoopGaps loopGapsWhile(const std::function<bool()>& busy, std::chrono::seconds timeout)
{
    QTimer timer;
    timer.setInterval(16);
    QElapsedTimer clock;
    LoopGaps gaps;
    double last = 0, lastReady = readyWaitMilliseconds();
    const auto tick = [&] {
        // Waiting time is subtracted from the gap: 100 ms since the last tick with 60 ms of
        // waiting gives a wall gap of 100 and an own gap of 40. An idle loop still shows about 16,
        // the timer's interval.
        const double now = double(clock.nsecsElapsed()) / 1e6, ready = readyWaitMilliseconds();
        gaps.wall = std::max(gaps.wall, now - last);
        gaps.own = std::max(gaps.own, now - last - (ready - lastReady));
        last = now;
        lastReady = ready;
    };
    QObject::connect(&timer, &QTimer::timeout, tick);
    clock.start();
    timer.start();
    EXPECT_TRUE(runUntil([&] { return !busy(); }, timeout));
    // Counts the stretch after the last timer event, which would otherwise be lost if the loop was
    // held up just before the end.
    tick();
    return gaps;
}

} // namespace korvani::test
