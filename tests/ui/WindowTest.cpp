#include "EditorTestSupport.h"
#include "Fixtures.h"
#include "QuickTestSupport.h"

#include "app/AppDelegate.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

// A path where a movie was, now a pipe with no writer: whoever opens it waits there, as on a
// stalled network share, until the pipe is closed empty, which makes the open fail.
class StalledFile {
public:
    explicit StalledFile(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::remove(path_);
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
    }
    ~StalledFile() { std::filesystem::remove(path_); }
    // Lets a reader waiting in its open go on (to an empty file); false when none waits.
    bool release() const
    {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

private:
    std::filesystem::path path_;
};

// The editor window at its minimum size over a real editor state on scripted panels.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new TempDir;
        makeSpokenVideo(*folder_ / "speech.mp4", 5);
        std::ofstream(*folder_ / "broken.mp4") << "this is not a movie";
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        window = showEditorWindow(engine, editor.view.get());
        ASSERT_TRUE(window);
    }

    QQuickItem* item(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    QString text(const char* name) { return item(name)->property("text").toString(); }
    void clickOn(const char* name) { click(window, sceneRect(item(name)).center()); }
    ContentView& state() { return *editor.view; }

    // Chooses the video with Load Video, as a person would.
    void load(const std::filesystem::path& video)
    {
        editor.panels->videos.push_back(video);
        clickOn("loadVideoButton");
        ASSERT_TRUE(spinUntil([&] { return state().selectedURL().has_value(); }));
    }
    // The language menu lists Russian first and English (US) second.
    void chooseEnglishWithTheKeyboard()
    {
        auto* menu = item("languageMenu");
        menu->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Down);
        ASSERT_EQ(state().selectedLanguageId(), "en-US");
    }
    void transcribeToTheEnd()
    {
        AnimationClock clock;
        clickOn("transcribeButton");
        // The run has started; a broken file may have failed already by the time the click returns.
        ASSERT_NE(state().statusText(), "Ready");
        ASSERT_TRUE(spinUntil([&] { return !state().isProcessing(); }, std::chrono::seconds(120)));
        // Stop has left along its spring.
        clock.run(1000);
        ASSERT_FALSE(item("stopButton")->isVisible());
        // The words laid out as a screen shows them, before anything is clicked.
        waitForFrame(window);
    }

    static std::filesystem::path spokenVideo() { return *folder_ / "speech.mp4"; }
    static std::filesystem::path brokenVideo() { return *folder_ / "broken.mp4"; }

    Editor editor;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

private:
    static inline TempDir* folder_ = nullptr;
};

TEST_F(WindowTest, ColumnsAtTheMinimumSize)
{
    EXPECT_EQ(window->width(), 1020);
    EXPECT_EQ(item("leftColumn")->width(), 674);
    EXPECT_EQ(item("subtitleCard")->width(), 674);
    EXPECT_EQ(item("reelPreviewCard")->width(), 292);
    EXPECT_EQ(item("exportCard")->width(), 292);
    EXPECT_EQ(item("subtitleCard")->height(), 230);
    EXPECT_EQ(item("exportCard")->height(), 230);
    // The preview and export cards line up in one right-hand column.
    EXPECT_EQ(sceneRect(item("reelPreviewCard")).left(), sceneRect(item("exportCard")).left());
    EXPECT_EQ(sceneRect(item("exportCard")).right(), 1000);
    EXPECT_EQ(sceneRect(item("exportCard")).bottom(), 806);
    EXPECT_EQ(sceneRect(item("headerCard")).top(), 22);
}

TEST_F(WindowTest, BeforeAnyVideo)
{
    EXPECT_EQ(text("fileName"), "No file selected");
    EXPECT_FALSE(item("fileName")->property("truncated").toBool());
    EXPECT_FALSE(item("transcribeButton")->isEnabled());
    EXPECT_TRUE(item("loadVideoButton")->isEnabled());
    EXPECT_TRUE(item("languageMenu")->isEnabled());
    EXPECT_FALSE(item("stopButton")->isVisible());
    EXPECT_FALSE(item("errorCard")->isVisible());

    EXPECT_EQ(text("wordsTitle"), "Words");
    EXPECT_FALSE(item("allButton")->isVisible());
    EXPECT_EQ(text("emptyStateText"), "Load a video to get started.");

    EXPECT_EQ(text("statusText"), "Ready");
    EXPECT_FALSE(item("etaText")->isVisible());
    EXPECT_EQ(text("percentText"), "0%");
    EXPECT_FALSE(item("phaseText")->isVisible());
    EXPECT_EQ(item("progressFill")->width(), 0);

    EXPECT_EQ(item("exportHint")->opacity(), 1.0);
    EXPECT_EQ(item("exportSummaryText")->opacity(), 0.0);
    EXPECT_FALSE(item("previewButton")->isEnabled());
    EXPECT_FALSE(item("exportButton")->isEnabled());
}

TEST_F(WindowTest, ALongFileNameLosesItsMiddle)
{
    const std::string name = "a recording of the whole afternoon at the lake with everyone talking at once, "
                             "cut down from the phone, second attempt.mp4";
    const auto file = brokenVideo().parent_path() / name;
    std::filesystem::copy_file(brokenVideo(), file, std::filesystem::copy_options::overwrite_existing);
    load(file);
    waitForFrame(window);
    auto* fileName = item("fileName");
    EXPECT_EQ(text("fileName"), QString::fromStdString(name));
    EXPECT_TRUE(fileName->property("truncated").toBool());
    EXPECT_LE(sceneRect(fileName).right(), sceneRect(item("fileCard")).right() - 16);
    EXPECT_GT(sceneRect(fileName).left(), sceneRect(item("transcribeButton")).right());
}

TEST_F(WindowTest, TheErrorCardTakesItsHeightFromTheWordsCard)
{
    const qreal wordsHeight = item("wordsCard")->height();
    load(brokenVideo());
    EXPECT_EQ(text("emptyStateText"), "Press Transcribe to start.");
    transcribeToTheEnd();
    ASSERT_TRUE(state().hasErrorMessage());
    waitForFrame(window);

    auto* errorCard = item("errorCard");
    ASSERT_TRUE(errorCard->isVisible());
    EXPECT_EQ(text("errorText"), state().errorMessageText());
    EXPECT_EQ(item("wordsCard")->height(), wordsHeight - errorCard->height() - 14);
    // Between the progress card and the words card, at the column's leading edge.
    EXPECT_EQ(sceneRect(errorCard).top(), sceneRect(item("progressCard")).bottom() + 14);
    EXPECT_EQ(sceneRect(item("wordsCard")).top(), sceneRect(errorCard).bottom() + 14);
    EXPECT_EQ(sceneRect(errorCard).left(), 20);
    EXPECT_LT(errorCard->width(), 674);

    // Choosing a video clears the message and the card goes.
    load(spokenVideo());
    waitForFrame(window);
    EXPECT_FALSE(item("errorCard")->isVisible());
    EXPECT_EQ(item("wordsCard")->height(), wordsHeight);
}

TEST_F(WindowTest, ATranscriptionLocksTheFileCardAndItsWordsToggle)
{
    EXPECT_EQ(item("languageMenu")->property("currentText").toString(), QString::fromUtf8("🇷🇺  Russian"));
    load(spokenVideo());
    chooseEnglishWithTheKeyboard();
    EXPECT_EQ(item("languageMenu")->property("currentText").toString(), QString::fromUtf8("🇺🇸  English (US)"));
    EXPECT_EQ(text("fileName"), "speech.mp4");
    EXPECT_TRUE(item("transcribeButton")->isEnabled());

    {
        // Only Stop's arrival and leave run on the hand-driven clock.
        AnimationClock clock;
        clickOn("transcribeButton");
        ASSERT_TRUE(state().isProcessing());
        clock.run(48);
        EXPECT_FALSE(item("loadVideoButton")->isEnabled());
        EXPECT_FALSE(item("transcribeButton")->isEnabled());
        EXPECT_FALSE(item("languageMenu")->isEnabled());
        EXPECT_TRUE(item("stopButton")->isVisible());
        EXPECT_FALSE(item("exportStopButton")->isVisible()) << "the export card has its own Stop for its own work";
        EXPECT_EQ(text("emptyStateText"), "Transcribing…");
        ASSERT_TRUE(spinUntil([&] { return !state().isProcessing(); }, std::chrono::seconds(120)));

        // Stop leaves along its spring, not at once.
        clock.run(16);
        EXPECT_TRUE(item("stopButton")->isVisible());
        clock.run(1000);
        EXPECT_FALSE(item("stopButton")->isVisible());
    }
    // The words laid out as a screen shows them, before they are clicked.
    waitForFrame(window);
    EXPECT_TRUE(item("loadVideoButton")->isEnabled());
    EXPECT_TRUE(item("languageMenu")->isEnabled());

    const int count = static_cast<int>(state().segments().size());
    ASSERT_GE(count, 3) << "the fixture's speech gives words; " << state().statusText().toStdString() << " "
                        << state().errorMessageText().toStdString();
    EXPECT_EQ(text("wordsTitle"), QStringLiteral("Words — %1 tokens").arg(count));
    EXPECT_EQ(static_cast<int>(state().selectedWordIndices().size()), count);

    clickOn("wordToken1");
    EXPECT_FALSE(state().isWordSelected(1));
    clickOn("wordToken1");
    EXPECT_TRUE(state().isWordSelected(1));
    clickOn("wordToken0");
    clickOn("wordToken2");
    std::set<int> expected;
    for (int i = 0; i < count; ++i) {
        if (i != 0 && i != 2)
            expected.insert(i);
    }
    EXPECT_EQ(state().selectedWordIndices(), expected);
    EXPECT_EQ(text("wordsTitle"), QStringLiteral("Words — %1 tokens").arg(count)) << "deselecting keeps the count";

    AnimationClock clock;
    clickOn("noneButton");
    EXPECT_TRUE(state().selectedWordIndices().empty());
    clock.run(200);
    EXPECT_EQ(item("exportHint")->opacity(), 1.0);
    clickOn("allButton");
    EXPECT_EQ(static_cast<int>(state().selectedWordIndices().size()), count);
    EXPECT_TRUE(item("previewButton")->isEnabled());
    EXPECT_FALSE(item("exportButton")->isEnabled()) << "no preview yet";
}

TEST_F(WindowTest, StopEndsTheTranscription)
{
    load(spokenVideo());
    state().setSelectedLanguageId("en-US");
    AnimationClock clock;
    clickOn("transcribeButton");
    ASSERT_TRUE(state().isProcessing());
    QQuickItem* stop = item("stopButton");
    clock.run(16);
    EXPECT_GT(stop->opacity(), 0.0) << "Stop grows in along its spring";
    EXPECT_LT(stop->opacity(), 1.0);
    clock.run(1000);
    ASSERT_TRUE(state().isProcessing());
    EXPECT_EQ(stop->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(stop->scale(), 1.0);
    waitForFrame(window);
    clickOn("stopButton");
    EXPECT_TRUE(spinUntil([&] { return !state().isProcessing(); }, std::chrono::seconds(30)));
    clock.run(16);
    EXPECT_TRUE(stop->isVisible()) << "Stop leaves along its spring, not at once";
    EXPECT_LT(stop->opacity(), 1.0);
    clock.run(600);
    EXPECT_FALSE(stop->isVisible());
}

TEST_F(WindowTest, WhileAPreviewBuildsTheWordsDoNotChange)
{
    const auto movie = spokenVideo().parent_path() / "stalled.mp4";
    std::filesystem::copy_file(spokenVideo(), movie, std::filesystem::copy_options::overwrite_existing);
    load(movie);
    state().setSelectedLanguageId("en-US");
    transcribeToTheEnd();
    ASSERT_FALSE(state().segments().empty());
    const auto selection = state().selectedWordIndices();

    // The build stays at its first step, opening the movie, until the test lets it go on.
    const StalledFile stalled(movie);
    clickOn("previewButton");
    ASSERT_TRUE(state().isBuildingPreview());
    settle(30);
    EXPECT_FALSE(item("allButton")->isEnabled());
    EXPECT_FALSE(item("noneButton")->isEnabled());
    EXPECT_FALSE(item("loadVideoButton")->isEnabled());
    EXPECT_FALSE(item("transcribeButton")->isEnabled());
    EXPECT_FALSE(item("languageMenu")->isEnabled());
    EXPECT_FALSE(item("stopButton")->isVisible()) << "the file card stops transcriptions only";
    EXPECT_TRUE(item("exportStopButton")->isVisible());
    EXPECT_FALSE(item("previewButton")->isEnabled());
    EXPECT_TRUE(item("wordToken0")->isEnabled()) << "tokens keep their look while busy";
    clickOn("wordToken0");
    clickOn("noneButton");
    ASSERT_TRUE(state().isBuildingPreview());
    EXPECT_EQ(state().selectedWordIndices(), selection);
    ASSERT_TRUE(spinUntil([&] { return (stalled.release(), !state().isBuildingPreview()); }, std::chrono::seconds(60)));
    EXPECT_TRUE(item("allButton")->isEnabled());
}

TEST_F(WindowTest, ThePreviewCardShowsThePlayerUntilItIsClosed)
{
    load(spokenVideo());
    state().setSelectedLanguageId("en-US");
    transcribeToTheEnd();
    EXPECT_FALSE(item("closePreviewButton")->isVisible());
    clickOn("previewButton");
    ASSERT_TRUE(spinUntil([&] { return !state().isBuildingPreview(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(state().hasPreviewBundle() && state().previewPlayer());
    waitForFrame(window);
    EXPECT_TRUE(item("playerView")->isVisible());
    EXPECT_FALSE(item("previewPlaceholder")->isVisible());
    EXPECT_TRUE(item("closePreviewButton")->isVisible());
    EXPECT_TRUE(state().subtitleTimer()) << "the player area runs the caption timer";
    EXPECT_TRUE(item("exportButton")->isEnabled());
    // The player area is 9:16 within the card.
    const QRectF area = sceneRect(item("previewArea"));
    EXPECT_NEAR(area.width() / area.height(), 0.5625, 1e-9);

    clickOn("closePreviewButton");
    settle(50);
    EXPECT_FALSE(state().hasPreviewBundle());
    EXPECT_FALSE(state().previewPlayer());
    EXPECT_FALSE(state().subtitleTimer());
    EXPECT_TRUE(state().currentSubtitle().isEmpty());
    EXPECT_TRUE(item("previewPlaceholder")->isVisible());
    EXPECT_FALSE(item("closePreviewButton")->isVisible());
    EXPECT_FALSE(item("exportButton")->isEnabled());
}

// The window's own palette must not give the language menu its enabled look while it refuses
// input: its text is drawn dimmed on the screen.
TEST_F(WindowTest, TheLanguageMenuLooksDisabledWhileAnOperationRuns)
{
    const auto brightestText = [&] {
        waitForFrame(window);
        const QImage shot = window->grabWindow();
        const QRect menu = sceneRect(item("languageMenu")).toAlignedRect();
        int brightest = 0;
        for (int y = menu.top(); y <= menu.bottom(); ++y)
            for (int x = menu.left(); x <= menu.right(); ++x)
                brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        return brightest;
    };
    EXPECT_GT(brightestText(), 230);
    ContentViewProbe::setBusy(state(), true, false, false);
    EXPECT_FALSE(item("languageMenu")->isEnabled());
    EXPECT_LT(brightestText(), 170);
    ContentViewProbe::setBusy(state(), false, false, false);
    EXPECT_GT(brightestText(), 230);
}

// The application quit while an operation runs: closing the window ends the main loop, and
// the way out cancels the operation and waits for its end; no thread and no temporary file stays.
class ApplicationQuitTest : public WorkflowTest {
protected:
    static void SetUpTestSuite()
    {
        WorkflowTest::SetUpTestSuite();
        longVideo_ = makeSpokenVideo(folder() / "long.mp4", 30);
    }

    // One step of a person at the window, called every 10 ms inside the application's main loop;
    // true once the moment to close the window has come.
    using Step = std::function<bool(QQuickWindow&, ContentView&)>;

    // Runs the application until `step` says so, then closes its window; false when the moment
    // did not come in time.
    bool quitWhen(const Step& step)
    {
        bool reached = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QQuickWindow* window = editorWindow();
            if (!window || !window->isExposed())
                return;
            auto* view = qmlEngine(window)->singletonInstance<ContentView*>(
                qmlTypeId("Korvani.Ui", 1, 0, "ContentView"));
            if (!step(*window, *view))
                return;
            reached = view->isAnyActive();
            poll.stop();
            window->close();
        });
        QTimer::singleShot(std::chrono::seconds(90), [&] {
            if (QQuickWindow* window = editorWindow())
                window->close();
        });
        poll.start();
        EXPECT_EQ(AppDelegate::run({panels}), 0);
        return reached;
    }

    static QQuickWindow* editorWindow()
    {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
                return quick;
        return nullptr;
    }

    static void clickOn(QQuickWindow& window, const char* name)
    {
        click(&window, sceneRect(findItem(window.contentItem(), QString::fromLatin1(name))).center());
    }

    // Opens the spoken video and keeps two of its words, as transcribing and choosing would.
    void openWithTwoWords(ContentView& view)
    {
        panels->videos.push_back(spokenVideo());
        view.openFilePicker();
        ContentViewProbe::setWords(view, {{"first", 1.0, 2.5}, {"second", 3.0, 6.5}}, {0, 1});
    }

    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    static inline std::filesystem::path longVideo_;
};

TEST_F(ApplicationQuitTest, QuittingDuringAnOperationEndsItAndLeavesNothing)
{
    struct Case {
        const char* operation;
        Step person;
    };
    const std::vector<Case> cases{
        {"transcription",
         [this, started = false](QQuickWindow& window, ContentView& view) mutable {
             if (!started) {
                 panels->videos.push_back(longVideo_);
                 clickOn(window, "loadVideoButton");
                 view.setSelectedLanguageId("en-US");
                 clickOn(window, "transcribeButton");
                 started = true;
             }
             // The audio file is there and the recogniser runs.
             return view.statusText() == "Transcribing speech…" && view.overallProgress() > 0.3;
         }},
        {"preview build",
         [this, started = false](QQuickWindow& window, ContentView& view) mutable {
             if (!started) {
                 openWithTwoWords(view);
                 clickOn(window, "previewButton");
                 started = true;
             }
             return view.previewPlayer() != nullptr;
         }},
        {"export",
         [this, stage = 0](QQuickWindow& window, ContentView& view) mutable {
             if (stage == 0) {
                 openWithTwoWords(view);
                 clickOn(window, "previewButton");
                 stage = 1;
             }
             if (stage == 1 && !view.isBuildingPreview() && view.hasPreviewBundle()) {
                 panels->destinations.push_back(folder() / "out" / "clip.mp4");
                 waitForFrame(&window);
                 clickOn(window, "exportButton");
                 stage = 2;
             }
             return stage == 2 && view.isExporting() && view.overallProgress() > 0;
         }},
    };
    std::filesystem::create_directories(folder() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const int threadsBefore = threadCount();
        EXPECT_TRUE(quitWhen(c.person)) << "the window was closed before the moment came";
        // The way out has joined the worker threads; threads that were ending have a moment to go.
        EXPECT_TRUE(spinUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(2)))
            << threadCount() << " threads, " << threadsBefore << " before";
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
        EXPECT_TRUE(std::filesystem::is_empty(folder() / "out"));
    }
}

} // namespace
} // namespace korvani::test
