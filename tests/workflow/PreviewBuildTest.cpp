// Building the looping preview and its caption timer, on real media and the real services.
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvani;
using namespace korvani::test;

namespace {

// Takes a ContentView through preview builds and checks what it publishes: player, bundle,
// caption, status text, error message and progress. The usual path is to open a video, obtain
// words by transcription or through ContentViewProbe, then start the build, in that order. A build
// goes on after preview() returns, so checks placed directly after that call see the busy state,
// while those after runUntil() see the outcome. Players and timers that the view may delete are
// held in QPointer, which turns null on deletion instead of dangling.
class PreviewWorkflowTest : public WorkflowTest {};

} // namespace

TEST_F(PreviewWorkflowTest, PlaysFromThePrerollEndAndLoops)
{
    Editor editor;
    ContentView& view = *editor.view;
    std::vector<double> progress;
    // Connected before the preview is prepared, so that the values sent during transcription and
    // build are recorded too; the checks on the last two entries depend on it.
    QObject::connect(&view, &ContentView::overallProgressChanged, [&] { progress.push_back(view.overallProgress()); });
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));

    const auto& bundle = *view.previewBundle();
    EXPECT_EQ(bundle.segments.size(), view.segments().size() - 1);  // the first word was left out
    EXPECT_EQ(bundle.videoURL, spokenVideo());
    EXPECT_EQ(bundle.subtitleSettings, view.subtitleSettings());
    EXPECT_EQ(view.overallProgress(), 1.0);
    // The task handle is empty again once a build has run to its end.
    EXPECT_FALSE(view.buildPreviewTask());
    EXPECT_FALSE(view.errorMessage());

    Player* player = view.previewPlayer();
    EXPECT_EQ(player->actionAtItemEnd, Player::ActionAtItemEnd::none);
    EXPECT_EQ(player->rate(), 1.0f);
    // Not an equality: the player is already running, so its time may have moved past the end of
    // the pre-roll by now.
    EXPECT_GE(player->currentTime(), bundle.prerollDuration);
    // The progress of the build: 1 (from the transcription), 0 for the build, then 1 when playing.
    ASSERT_GE(progress.size(), 2u);
    // Counted from the end, because the number of reports sent by the transcription is not fixed.
    // The size check above keeps the unsigned subtraction from wrapping round.
    EXPECT_EQ(progress[progress.size() - 2], 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    // Each end of play starts the next pass at the end of the pre-roll, still playing.
    const double duration = bundle.previewPlayerItem->duration().seconds();
    const double preroll = bundle.prerollDuration.seconds();
    double latest = player->currentTime().seconds();
    bool wrapped = false;
    // The time limit is one whole play of the item plus 15 s of slack, so an item of 8 s gets
    // 23000 ms.
    ASSERT_TRUE(runUntil(
        [&] {
            const double t = player->currentTime().seconds();
            // Only a jump back of more than half a second counts as a new pass: going from 6.0 to
            // 0.3 does, since 0.3 < 5.5, while a jitter from 6.0 to 5.9 does not. Once set, the
            // flag stays set over later samples.
            wrapped = wrapped || (t < latest - 0.5);
            latest = t;
            // Seeing the jump is not enough; the second pass must also move on. With a pre-roll of
            // 0.25 s the wait ends at the first sample above 0.45 s, so a player stuck at the loop
            // point would time out.
            return wrapped && t > preroll + 0.2;
        },
        std::chrono::milliseconds(int(duration * 1000) + 15000)))
        << "no second pass in " << duration << " s";
    EXPECT_GE(latest, preroll);
    EXPECT_EQ(player->rate(), 1.0f);
}

TEST_F(PreviewWorkflowTest, CaptionTimerShowsTheCaptionOfThePlayerTime)
{
    Editor editor;
    ContentView& view = *editor.view;
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
    const auto entries = view.previewBundle()->subtitleEntries;
    ASSERT_FALSE(entries.empty());

    view.startCaptionTimer();
    QPointer<QTimer> first = view.subtitleTimer();
    view.startCaptionTimer();  // a second appearance replaces the timer
    ASSERT_NE(view.subtitleTimer(), nullptr);
    // No event loop has run since the second start, so a null pointer here means that the old
    // timer was deleted within that call, not at some later time. Two timers never tick side by
    // side.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view.subtitleTimer()->interval(), 50);

    ASSERT_TRUE(runUntil([&] { return !view.currentSubtitle().isEmpty(); }, std::chrono::seconds(15)));
    // Read after the caption was seen, so the player may have moved on since the tick that set it.
    // The comparison below therefore allows 0.2 s either way, which is four ticks of the 50 ms
    // timer.
    const double t = view.previewPlayer()->currentTime().seconds();
    const QString shown = view.currentSubtitle();
    bool covered = false;
    // An entry from 1.0 to 2.0 still matches at t = 2.1, since 1.9 < 2.0, but no longer at 2.3,
    // where 2.1 is past its end. The text has to match as well, so a neighbouring entry within the
    // tolerance does not pass for the one shown.
    for (const auto& entry : entries)
        covered = covered || (QString::fromStdString(entry.text) == shown && entry.start <= t + 0.2 && t - 0.2 < entry.end);
    EXPECT_TRUE(covered) << shown.toStdString() << " at " << t;

    // Closing pauses and drops the preview; the teardown stops the timer and clears the caption.
    QPointer<Player> player = view.previewPlayer();
    view.closePreview();
    EXPECT_EQ(view.previewPlayer(), nullptr);
    EXPECT_FALSE(view.previewBundle());
    EXPECT_EQ(view.subtitleTimer(), nullptr);
    EXPECT_EQ(view.currentSubtitle(), "");
    ASSERT_FALSE(player.isNull());  // deleted later, paused now
    EXPECT_EQ(player->rate(), 0.0f);
    // The deferred deletion needs a running event loop, which this wait supplies.
    EXPECT_TRUE(runUntil([&] { return player.isNull(); }, std::chrono::seconds(5)));
    EXPECT_EQ(view.statusText(), "Ready");
}

TEST_F(PreviewWorkflowTest, InputChecksChangeOnlyTheMessage)
{
    {
        SCOPED_TRACE("no video");
        Editor editor;
        editor.view->preview();
        EXPECT_FALSE(editor.view->errorMessage());
        EXPECT_EQ(editor.view->statusText(), "Ready");
        EXPECT_FALSE(editor.view->isBuildingPreview());
        // The handle is set although no build is running, so isBuildingPreview(), not the handle,
        // tells whether the editor is busy.
        EXPECT_TRUE(editor.view->buildPreviewTask());
    }
    SCOPED_TRACE("no word selected");
    Editor editor;
    ContentView& view = *editor.view;
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
    // Kept to compare identity: a refused request must leave this very player in place and
    // running, not swap in an equal one.
    Player* player = view.previewPlayer();
    view.selectNone();
    view.preview();
    EXPECT_EQ(view.errorMessage(), "Select at least one word before previewing.");
    EXPECT_EQ(view.statusText(), "Ready");
    // Still the value of the finished build; a refused request does not reset it to 0.
    EXPECT_EQ(view.overallProgress(), 1.0);
    EXPECT_EQ(view.previewPlayer(), player);
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_TRUE(view.previewBundle());
}

TEST_F(PreviewWorkflowTest, FailedBuildsLeaveNoPreview)
{
    {
        SCOPED_TRACE("a new build drops the running preview, then fails");
        // A private copy, because the file is deleted below and spokenVideo() is used by other
        // tests.
        const auto copy = folder() / "copy.mp4";
        std::filesystem::copy_file(spokenVideo(), copy, std::filesystem::copy_options::overwrite_existing);
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(copy);
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        ASSERT_FALSE(view.segments().empty());
        ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
        ASSERT_TRUE(view.previewPlayer());
        QPointer<Player> first = view.previewPlayer();
        // Deleted only after the first preview is up, so the words and the running player exist
        // and it is the second build that meets the missing file.
        std::filesystem::remove(copy);

        view.preview();
        EXPECT_FALSE(view.previewBundle());  // dropped before the build
        EXPECT_EQ(view.previewPlayer(), nullptr);
        // Both outcomes are accepted: the old player may already be deleted, or be paused and
        // waiting for its deletion.
        EXPECT_TRUE(first.isNull() || first->rate() == 0.0f);
        ASSERT_TRUE(runUntil([&] { return !view.isBuildingPreview(); }));
        EXPECT_EQ(view.statusText(), "Preview failed");
        ASSERT_TRUE(view.errorMessage());
        EXPECT_FALSE(view.errorMessage()->empty());
        EXPECT_EQ(view.overallProgress(), 0.0);
        EXPECT_FALSE(view.previewBundle());
        EXPECT_FALSE(view.buildPreviewTask());
    }
    {
        SCOPED_TRACE("a source without a picture");
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(makeSpokenAudioOnly(folder() / "speech.mp4", 8));
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        // Transcription must succeed without a picture; otherwise the failure below would not come
        // from the preview build.
        ASSERT_FALSE(view.segments().empty()) << view.statusText().toStdString();
        // The helper raises no fatal failure when the build itself fails, so the outcome has to be
        // read from the view afterwards.
        ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
        EXPECT_EQ(view.statusText(), "Preview failed");
        EXPECT_EQ(view.errorMessage(), VideoEditor::ExportError::noVideoTrack().description());
        EXPECT_EQ(view.previewPlayer(), nullptr);
        EXPECT_FALSE(view.previewBundle());
    }
}

TEST_F(PreviewWorkflowTest, StopWhileTheBundleIsBuiltCancels)
{
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(spokenVideo());
    ASSERT_NO_FATAL_FAILURE(editor.transcribe());
    ASSERT_FALSE(view.segments().empty());

    view.preview();
    // True as soon as preview() returns, before the event loop has run, so the calls below meet a
    // busy editor without any wait.
    ASSERT_TRUE(view.isBuildingPreview());
    EXPECT_EQ(view.statusText(), "Building preview…");
    // Busy: tokens and All/None do nothing, the export card's Stop stops the build.
    view.toggleWord(0);
    view.selectNone();
    // One check covers both calls: had either taken effect, word 0 would now be deselected.
    EXPECT_TRUE(view.isWordSelected(0));
    view.stopFromExportCard();
    // Stopping empties the handle at once, while the build itself may need the event loop to
    // finish; hence the separate wait on isBuildingPreview().
    EXPECT_FALSE(view.buildPreviewTask());
    ASSERT_TRUE(runUntil([&] { return !view.isBuildingPreview(); }));
    EXPECT_EQ(view.statusText(), "Cancelled");
    EXPECT_FALSE(view.errorMessage());
    EXPECT_EQ(view.overallProgress(), 0.0);
    EXPECT_FALSE(view.previewBundle());
    EXPECT_EQ(view.previewPlayer(), nullptr);
}

TEST_F(PreviewWorkflowTest, OnceTheBundleIsThereTheBuildEndsReady)
{
    // The player is made when the bundle is there; the waits for it follow.
    const auto untilThePlayerIsMade = [](Editor& editor) {
        ContentView& view = *editor.view;
        editor.open(spokenVideo());
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        view.preview();
        // Also ends when the build is over, so a build that fails early is caught by the next
        // check instead of using up the whole time limit.
        ASSERT_TRUE(runUntil([&] { return view.previewPlayer() != nullptr || !view.isBuildingPreview(); }));
        ASSERT_TRUE(view.isBuildingPreview());
    };
    {
        SCOPED_TRACE("stop during the waits");
        Editor editor;
        ContentView& view = *editor.view;
        ASSERT_NO_FATAL_FAILURE(untilThePlayerIsMade(editor));
        // From this point a stop only cuts the waits short. The finished bundle and player are
        // kept, so the result is "Ready" at 1.0, not "Cancelled" at 0.0 as when the bundle is
        // still being built.
        view.stopBuildPreview();
        EXPECT_FALSE(view.buildPreviewTask());
        ASSERT_TRUE(runUntil([&] { return !view.isBuildingPreview(); }));
        EXPECT_EQ(view.statusText(), "Ready");
        EXPECT_EQ(view.overallProgress(), 1.0);
        ASSERT_NE(view.previewPlayer(), nullptr);
        EXPECT_EQ(view.previewPlayer()->rate(), 1.0f);
    }
    {
        SCOPED_TRACE("preview closed before its player has reported");
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(spokenVideo());
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        // The close button, pressed the moment the player shows.
        QPointer<Player> dropped;
        // Limits the closing to the first player. The connection stays in place, so without the
        // flag the player of the second build below would be closed as well.
        bool closed = false;
        QObject::connect(&view, &ContentView::previewPlayerChanged, [&] {
            if (view.previewPlayer() && !closed) {
                closed = true;
                dropped = view.previewPlayer();
                // The item must not have loaded yet, or the close would come after the report that
                // the build waits for and the case would prove nothing.
                ASSERT_EQ(dropped->currentItem()->status(), PlayerItem::Status::unknown);
                view.closePreview();
            }
        });
        view.preview();
        // The build neither hangs on the dropped player nor starts it again, and the editor is free.
        ASSERT_TRUE(runUntil([&] { return !view.isBuildingPreview(); }));
        // Confirms that the handler did run; without a player the later checks for an empty view
        // could pass on their own.
        ASSERT_TRUE(closed);
        ASSERT_TRUE(dropped.isNull() || dropped->rate() == 0.0f);
        EXPECT_TRUE(runUntil([&] { return dropped.isNull(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(view.isAnyActive());
        EXPECT_FALSE(view.buildPreviewTask());
        EXPECT_EQ(view.previewPlayer(), nullptr);
        EXPECT_FALSE(view.previewBundle());
        EXPECT_FALSE(view.errorMessage());
        // A new build works.
        ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
        EXPECT_EQ(view.statusText(), "Ready");
        EXPECT_NE(view.previewPlayer(), nullptr);
    }
    {
        SCOPED_TRACE("an item that fails to load");
        const auto moved = folder() / "moved.mp4";
        const auto source = folder() / "vanishing.mp4";
        std::filesystem::copy_file(spokenVideo(), source, std::filesystem::copy_options::overwrite_existing);
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(source);
        ASSERT_NO_FATAL_FAILURE(editor.transcribe());
        // The source goes once the bundle is built, before the player opens it.
        QObject::connect(&view, &ContentView::previewBundleChanged, [&] {
            // Notifications without a bundle are skipped: the source must still be there while the
            // build reads it, and renaming a file that is already gone would throw.
            if (view.previewBundle())
                std::filesystem::rename(source, moved);
        });
        ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
        ASSERT_TRUE(view.previewBundle());
        // An item that cannot be loaded does not fail the build: it ends "Ready" with no message,
        // and the failure shows only in the item's status.
        EXPECT_EQ(view.previewBundle()->previewPlayerItem->status(), PlayerItem::Status::failed);
        EXPECT_EQ(view.statusText(), "Ready");
        EXPECT_EQ(view.overallProgress(), 1.0);
        EXPECT_FALSE(view.errorMessage());
        EXPECT_NE(view.previewPlayer(), nullptr);
    }
}

TEST_F(PreviewWorkflowTest, PlaybackStartsAtTheEndOfThePreroll)
{
    struct Case {
        double firstWordStart;
        double preroll;
    };
    // A first word at 0.0 has nothing before it, so its pre-roll is 0; one at 2.0 has room for the
    // full 0.25 s.
    for (const Case& c : {Case{0.0, 0.0}, Case{2.0, 0.25}}) {
        SCOPED_TRACE(c.firstWordStart);
        Editor editor;
        ContentView& view = *editor.view;
        editor.open(spokenVideo());
        // Setting the words directly gives exact start times, which a recogniser would not. Both
        // indices are selected, so the first word decides the pre-roll.
        ContentViewProbe::setWords(view, {{"first", c.firstWordStart, c.firstWordStart + 1.0}, {"second", 4.0, 5.0}}, {0, 1});
        ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
        ASSERT_EQ(view.statusText(), "Ready");
        EXPECT_NEAR(view.previewBundle()->prerollDuration.seconds(), c.preroll, 1e-9);
        const double t = view.previewPlayer()->currentTime().seconds();
        EXPECT_GE(t, c.preroll);
        // Leaves 0.15 s for playback since the start: the accepted range is 0.25 up to 0.40 in the
        // second case, and 0 up to 0.15 in the first.
        EXPECT_LT(t, c.preroll + 0.15);
    }
}
