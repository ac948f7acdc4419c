#pragma once

#include "workflow/ContentView.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvani {

// Sets state fields directly, for the cases of the derived values.
struct ContentViewProbe {
    static void setWords(ContentView& view, std::vector<SpeechSegment> words, std::set<int> selected)
    {
        view.state_.setWords(std::move(words), std::move(selected));
    }
    static void setBusy(ContentView& view, bool processing, bool building, bool exporting)
    {
        view.transcription_.setBusy(processing);
        view.previewBuild_.setBusy(building);
        view.export_.setBusy(exporting);
    }
    static void setProgress(ContentView& view, double p) { view.state_.setOverallProgress(p); }
    static void markStart(ContentView& view) { view.state_.setProcessingStartTime(view.now_()); }
    static void setSelectedURL(ContentView& view, std::filesystem::path url) { view.state_.setSelectedURL(std::move(url)); }
};

namespace test {

// Runs a nested event loop, as the application's exec() does (deferred deletions included),
// until `done()` or the timeout; returns done().
template <typename Pred>
bool runUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Open and save panels that answer from a script; each call takes the next answer (none when empty).
class ScriptedFilePanels : public FilePanels {
public:
    std::deque<std::optional<std::filesystem::path>> videos;
    std::deque<std::optional<std::filesystem::path>> destinations;
    int videoPanels = 0;
    int exportPanels = 0;
    std::function<void()> whileExportPanelIsOpen;

    std::optional<std::filesystem::path> chooseVideo() override;
    std::optional<std::filesystem::path> chooseExportDestination() override;
};

// A ContentView on scripted panels; the clock and the authorisation are optional.
struct Editor {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::unique_ptr<ContentView> view;

    explicit Editor(ContentView::Clock now = {}, std::shared_ptr<SpeechAuthorization> authorization = {});
    // Chooses `video` in the open panel and the language by id.
    void open(const std::filesystem::path& video, const std::string& languageId = "en-US");
    // Runs the Transcribe action to its end.
    void transcribe();
    void buildPreview();
};

// A 640 × 360 picture (lavfi) with recorded English speech: the LibriVox clips of
// pocketsphinx-testdata, one after another and repeated up to `seconds`.
std::filesystem::path makeSpokenVideo(const std::filesystem::path& file, double seconds);
// The same speech with no picture, as an MPEG-4 audio file.
std::filesystem::path makeSpokenAudioOnly(const std::filesystem::path& file, double seconds);

// Files ending in `.m4a` directly in `folder`.
int countAudioFiles(const std::filesystem::path& folder);

// The threads of this process, but for those of the sound server's connections, which Qt keeps
// for the rest of the process once the first player has made a sound.
int threadCount();
// The names of the process's threads, for a failure message.
std::string threadNames();

// How long the main thread's event loop went without running a 16 ms timer while `busy()`
// held, in milliseconds: the worst gap on the wall clock, and the worst once the time the
// thread stood ready while other processes had the processor is taken out (what a busy
// machine adds; what is left is the loop itself working or waiting on a lock).
struct LoopGaps {
    double wall = 0;
    double own = 0;
};
LoopGaps loopGapsWhile(const std::function<bool()>& busy, std::chrono::seconds timeout);

// Media made once per test suite, and a temporary folder of its own for the extracted audio.
class WorkflowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::filesystem::path folder();
    // Speech over a picture, 8 s.
    static const std::filesystem::path& spokenVideo();
    // The folder the extraction writes its temporary audio files to.
    static std::filesystem::path audioFolder();

    // Opens the spoken video, transcribes it in English and builds a preview of every word but the first.
    void prepareRunningPreview(Editor& editor);
};

} // namespace test
} // namespace korvani
