// Choosing a video and transcribing it, on real media and the real services.
#include "EditorTestSupport.h"

#include "Fixtures.h"
#include "transcription/SpeechAuthorization.h"
#include "transcription/SpeechRecognizer.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>

using namespace korvani;
using namespace korvani::test;

namespace {

// Adds nothing to WorkflowTest; the empty subclass only gives these tests their own suite name.
class TranscriptionWorkflowTest : public WorkflowTest {};

// Builds the final status expected after a successful run, with the singular for exactly one word:
// 1 gives "Transcribed — 1 word", while 0 and 2 both take "words".
std::string plural(size_t n)
{
    return "Transcribed — " + std::to_string(n) + " word" + (n == 1 ? "" : "s");
}

} // namespace

TEST_F(TranscriptionWorkflowTest, SpokenVideoGivesSelectedWordsAndLeavesNoAudioFile)
{
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(spokenVideo());
    EXPECT_EQ(view.selectedURL(), spokenVideo());
    EXPECT_EQ(view.emptyStateText(), "Press Transcribe to start.");

    // Both recorders are connected after the video is opened, so changes made by opening it stay
    // out of the lists and the exact comparison below covers the run alone.
    std::vector<QString> statuses;
    std::vector<std::pair<QString, double>> progress;
    QObject::connect(&view, &ContentView::statusTextChanged, [&] { statuses.push_back(view.statusText()); });
    // Each progress value is stored with the status showing at that moment, which later tells
    // which phase the value belongs to.
    QObject::connect(&view, &ContentView::overallProgressChanged,
                     [&] { progress.emplace_back(view.statusText(), view.overallProgress()); });

    // The call returns while the run is still going, so the busy state can be checked before
    // waiting for the end.
    view.transcribe();
    EXPECT_TRUE(view.isProcessing());
    EXPECT_TRUE(view.isAnyActive());
    EXPECT_EQ(view.emptyStateText(), "Transcribing…");
    ASSERT_TRUE(runUntil([&] { return !view.isProcessing(); }, std::chrono::seconds(120)));

    const size_t count = view.segments().size();
    // Fatal on purpose: with no words, dereferencing rbegin() of the selection below would be
    // undefined behaviour.
    ASSERT_GT(count, 0u);
    EXPECT_EQ(view.statusText().toStdString(), plural(count));
    EXPECT_EQ(statuses, (std::vector<QString>{"Requesting permission…", "Extracting audio…", "Transcribing speech…",
                                              QString::fromStdString(plural(count))}));
    EXPECT_EQ(view.selectedWordIndices().size(), count);
    // Together with the size check this expects the whole transcript to be selected: 5 words must
    // give 5 indices, the last being 4.
    EXPECT_EQ(*view.selectedWordIndices().rbegin(), int(count) - 1);
    EXPECT_EQ(view.overallProgress(), 1.0);
    EXPECT_FALSE(view.errorMessage());
    EXPECT_FALSE(view.transcriptionTask());
    EXPECT_EQ(countAudioFiles(audioFolder()), 0);

    // The 0.3 split: extraction fills 0…0.3, recognition 0.3…1.
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but never fall. Exactly 0.3 is accepted in both phases because
    // it ends one and starts the other; values under other statuses are checked for order only.
    double last = 0;
    for (const auto& [status, p] : progress) {
        EXPECT_GE(p, last);
        last = p;
        if (status == "Extracting audio…") {
            EXPECT_LE(p, 0.3);
        } else if (status == "Transcribing speech…") {
            EXPECT_GE(p, 0.3);
        }
    }
    EXPECT_EQ(progress.back().second, 1.0);
}

TEST_F(TranscriptionWorkflowTest, WithoutAVideoOnlyTheMessageIsSet)
{
    Editor editor;
    ContentView& view = *editor.view;
    view.transcribe();
    EXPECT_EQ(view.errorMessage(), "Please select a video file first.");
    EXPECT_EQ(view.statusText(), "Ready");
    EXPECT_FALSE(view.isProcessing());
    // A task handle can therefore exist with no run active, so isProcessing is the flag to wait
    // on.
    EXPECT_TRUE(view.transcriptionTask());  // the cleanup is not armed before the check
}

TEST_F(TranscriptionWorkflowTest, FailuresEndWithTheirStatusMessageAndNoAudioFile)
{
    const auto silent = folder() / "silent.mp4";
    // This clip does have an audio track, but one holding only silence. It gets through extraction
    // and recognition and ends without words, unlike the clip below, which has no track to
    // extract.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
            "anullsrc=r=44100:cl=mono", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", silent.string()});
    const auto mute = makeVideo(folder() / "mute.mp4", {.seconds = 2, .audio = false});
    const auto garbage = folder() / "garbage.mp4";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before an editor opens it.
    std::ofstream(garbage) << "this is not a movie";

    struct Case {
        const char* name;
        std::filesystem::path video;
        std::string language;
        QString status;
        std::optional<std::string> error;  // none: any non-empty text
        // Where the bar stops shows how far the run got: 0 when extraction fails, 0.3 when
        // extraction succeeded but no recogniser exists, 1.0 when recognition finished and found
        // nothing.
        double progress;
    };
    const std::vector<Case> cases{
        {"no audio track", mute, "en-US", "Failed", VideoProcessor::ProcessingError::noAudioTrack().description(), 0},
        {"not a movie", garbage, "en-US", "Failed", std::nullopt, 0},
        {"no recogniser for the language", spokenVideo(), "ru-RU", "Failed",
         SpeechService::SpeechError::recognizerUnavailable("ru-RU").description(), 0.3},
        {"silence", silent, "en-US", "No speech detected", "No speech was detected in the video.", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case keeps the message and progress of one failure from satisfying
        // the checks of the next.
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(c.video, c.language);
        // A fatal failure inside a helper only leaves the helper; this wrapper also ends the test,
        // so the checks below do not read a half-finished run.
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        EXPECT_EQ(view.statusText(), c.status);
        // The message is dereferenced in both branches below, so its absence has to stop the test
        // here.
        ASSERT_TRUE(view.errorMessage());
        if (c.error)
            EXPECT_EQ(*view.errorMessage(), *c.error);
        else
            EXPECT_FALSE(view.errorMessage()->empty());
        EXPECT_DOUBLE_EQ(view.overallProgress(), c.progress);
        EXPECT_TRUE(view.segments().empty());
        EXPECT_TRUE(view.selectedWordIndices().empty());
        EXPECT_FALSE(view.transcriptionTask());
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
    }
}

TEST_F(TranscriptionWorkflowTest, RefusedPermissionFailsBeforeAnyExtraction)
{
    struct Case {
        SpeechAuthorization::Status answer;
        std::string error;
    };
    // An undetermined answer is expected to give the same error as a denied one; only restricted
    // has its own text.
    const std::vector<Case> cases{
        {SpeechAuthorization::Status::denied, SpeechService::SpeechError::permissionDenied().description()},
        {SpeechAuthorization::Status::restricted, SpeechService::SpeechError::permissionRestricted().description()},
        {SpeechAuthorization::Status::notDetermined, SpeechService::SpeechError::permissionDenied().description()},
    };
    for (const Case& c : cases) {
        // The answer is injected through the authorization object, so each case gets a fixed
        // status.
        Editor editor({}, std::make_shared<SpeechAuthorization>(c.answer));
        ContentView& view = *editor.view;
        editor.open(spokenVideo());
        std::vector<QString> statuses;
        QObject::connect(&view, &ContentView::statusTextChanged, [&] { statuses.push_back(view.statusText()); });
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        // The list is exact, so an "Extracting audio…" between the two entries would fail the
        // test.
        EXPECT_EQ(statuses, (std::vector<QString>{"Requesting permission…", "Failed"}));
        EXPECT_EQ(view.errorMessage(), c.error);
        EXPECT_EQ(view.overallProgress(), 0.0);
        EXPECT_FALSE(view.transcriptionTask());
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
    }
}

TEST_F(TranscriptionWorkflowTest, StopDuringExtractionOrRecognition)
{
    // Longer speech keeps both phases going long enough for the stop to arrive in the middle of
    // one.
    const auto longer = makeSpokenVideo(folder() / "longer.mp4", 40);
    {
        SCOPED_TRACE("extraction");
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(longer);
        view.transcribe();
        // The second condition ends the wait if the run finishes early; the status assertion after
        // it then reports that at once instead of after a timeout.
        ASSERT_TRUE(runUntil([&] { return view.statusText() == "Extracting audio…" || !view.isProcessing(); }));
        ASSERT_EQ(view.statusText(), "Extracting audio…");
        view.stopTranscription();
        EXPECT_FALSE(view.transcriptionTask());  // cleared at once
        EXPECT_TRUE(view.isProcessing());        // falls when the run ends
        ASSERT_TRUE(runUntil([&] { return !view.isProcessing(); }));
        EXPECT_EQ(view.statusText(), "Cancelled");
        EXPECT_FALSE(view.errorMessage());
        // The stop lands at an unpredictable point of extraction, so only the upper bound of that
        // phase can be checked.
        EXPECT_LE(view.overallProgress(), 0.3);
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
    }
    {
        SCOPED_TRACE("recognition");
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(longer);
        view.transcribe();
        ASSERT_TRUE(runUntil([&] { return view.statusText() == "Transcribing speech…" || !view.isProcessing(); },
                              std::chrono::seconds(60)));
        ASSERT_EQ(view.statusText(), "Transcribing speech…");
        // The extracted file exists while recognition runs, which gives the zero count at the end
        // its meaning: the file was there and was removed.
        EXPECT_EQ(countAudioFiles(audioFolder()), 1);
        view.stopTranscription();
        ASSERT_TRUE(runUntil([&] { return !view.isProcessing(); }, std::chrono::seconds(60)));
        // A stopped recogniser ends with its own error, not the standard cancellation.
        EXPECT_EQ(view.statusText(), "Failed");
        EXPECT_EQ(view.errorMessage(), SpeechRecognizer::RecognitionError::cancelled().description());
        EXPECT_GE(view.overallProgress(), 0.3);
        EXPECT_LT(view.overallProgress(), 1.0);
        EXPECT_TRUE(view.segments().empty());
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
    }
}

TEST_F(TranscriptionWorkflowTest, WhileBusyNothingElseStartsButTheStyleStillSaves)
{
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(spokenVideo());
    view.transcribe();
    ASSERT_TRUE(view.isProcessing());
    // Copied before the second transcribe call, so that a replaced run would show up as a
    // different handle.
    const TaskHandle running = *view.transcriptionTask();

    // Queues an answer for the file panel. If the picker opened while busy, the panel count would
    // rise above the 1 left by editor.open and the selected video could change.
    editor.panels->videos.push_back(folder() / "other.mp4");
    view.openFilePicker();
    view.transcribe();
    view.preview();
    view.exportVideo();
    view.setSelectedLanguageId("fr-FR");
    EXPECT_EQ(editor.panels->videoPanels, 1);
    EXPECT_EQ(editor.panels->exportPanels, 0);
    EXPECT_EQ(view.selectedURL(), spokenVideo());
    EXPECT_EQ(*view.transcriptionTask(), running);
    EXPECT_FALSE(view.buildPreviewTask());
    EXPECT_EQ(view.selectedLanguage().id, "en-US");

    view.setStyleValue("fontSize", 96.0);
    // Reads the stored settings afresh rather than asking the view, so this proves the value was
    // saved during the run.
    EXPECT_EQ(SubtitleSettings::load().fontSize, 96.0);

    ASSERT_TRUE(runUntil([&] { return !view.isProcessing(); }, std::chrono::seconds(120)));
    // Word 0 must exist before it is toggled. A finished run selects every word, so a single
    // toggle deselects it.
    ASSERT_FALSE(view.segments().empty());
    // Token clicks count again once the run is over.
    view.toggleWord(0);
    EXPECT_FALSE(view.isWordSelected(0));
}

TEST_F(TranscriptionWorkflowTest, ChoosingAVideoOrTranscribingDropsThePreview)
{
    Editor editor;
    ContentView& view = *editor.view;
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
    // Started so that there is a caption timer for the next open to clear.
    view.startCaptionTimer();
    // QPointer becomes null when its object is deleted, so the check below works whether the
    // player was destroyed or merely stopped; a raw pointer could dangle.
    QPointer<Player> player = view.previewPlayer();

    editor.open(spokenVideo());
    EXPECT_TRUE(player.isNull() || player->rate() == 0.0f);
    EXPECT_EQ(view.previewPlayer(), nullptr);
    EXPECT_FALSE(view.previewBundle());
    EXPECT_EQ(view.subtitleTimer(), nullptr);
    EXPECT_TRUE(view.segments().empty());
    EXPECT_TRUE(view.selectedWordIndices().empty());
    EXPECT_FALSE(view.errorMessage());
    EXPECT_EQ(view.overallProgress(), 0.0);
    EXPECT_EQ(view.statusText(), "Ready");

    // The first half cleared the segments, so a new transcript is made before the preview is built
    // again.
    ASSERT_NO_FATAL_FAILURE(editor.transcribe());
    ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
    // Without a player here, the null check after transcribe would pass without proving anything.
    ASSERT_NE(view.previewPlayer(), nullptr);
    view.transcribe();
    // Checked without waiting: the preview goes as soon as transcription starts, not when it ends.
    EXPECT_EQ(view.previewPlayer(), nullptr);
    EXPECT_FALSE(view.previewBundle());
    // Lets the run finish before the editor goes out of scope.
    ASSERT_TRUE(runUntil([&] { return !view.isProcessing(); }, std::chrono::seconds(120)));
}
