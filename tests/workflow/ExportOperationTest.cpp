// Exporting the previewed cut through the save panel, on real media and the real services.
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvani;
using namespace korvani::test;

namespace {

// The suite setup is inherited, so the spoken video is made once and shared by the tests below,
// while each test builds its own editor and preview.
class ExportWorkflowTest : public WorkflowTest {};

} // namespace

TEST_F(ExportWorkflowTest, WholeRunFromOpenToExportedFile)
{
    Editor editor;
    ContentView& view = *editor.view;
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
    // A copy, because the export clears the view's bundle and the word times are needed at the end
    // to check the length of the file.
    const VideoEditor::ExportBundle bundle = *view.previewBundle();
    view.startCaptionTimer();

    // A cancelled open panel changes nothing, also while a preview plays.
    view.openFilePicker();
    // One panel came from opening the video and one from the call above, which found the script
    // empty and so was cancelled.
    EXPECT_EQ(editor.panels->videoPanels, 2);
    ASSERT_NE(view.previewPlayer(), nullptr);
    EXPECT_EQ(view.previewPlayer()->rate(), 1.0f);

    const auto output = folder() / "korvani_output.mp4";
    editor.panels->destinations.push_back(output);
    bool previewShownWithPanel = false;
    editor.panels->whileExportPanelIsOpen = [&] { previewShownWithPanel = view.previewPlayer() && view.previewBundle(); };
    std::vector<QString> statuses;
    std::vector<double> progress;
    // Connected after the preview is ready, so the lists hold only what the export itself reports.
    QObject::connect(&view, &ContentView::statusTextChanged, [&] { statuses.push_back(view.statusText()); });
    QObject::connect(&view, &ContentView::overallProgressChanged, [&] { progress.push_back(view.overallProgress()); });

    // The export may delete the player or merely stop it. The QPointer turns null on deletion, so
    // the check below can accept either without touching a dead object.
    QPointer<Player> player = view.previewPlayer();
    // Returns while the export is still running. No event loop runs between here and the wait
    // below, so the checks in between see the state that the call itself left.
    view.exportVideo();
    EXPECT_TRUE(previewShownWithPanel);
    // The preview goes at once, before any progress of the export.
    EXPECT_EQ(view.previewPlayer(), nullptr);
    EXPECT_FALSE(view.previewBundle());
    EXPECT_EQ(view.subtitleTimer(), nullptr);
    EXPECT_EQ(view.currentSubtitle(), "");
    EXPECT_TRUE(player.isNull() || player->rate() == 0.0f);
    EXPECT_TRUE(view.isExporting());
    EXPECT_EQ(view.phaseLabel(), "Exporting video");

    ASSERT_TRUE(runUntil([&] { return !view.isExporting(); }, std::chrono::seconds(180)));
    EXPECT_EQ(statuses, (std::vector<QString>{"Preparing export…", "Export complete"}));
    EXPECT_FALSE(view.errorMessage());
    EXPECT_EQ(view.overallProgress(), 1.0);
    EXPECT_FALSE(view.exportTask());
    ASSERT_FALSE(progress.empty());
    // Every value but the last has to stay at or below 0.99, so a full bar appears only once the
    // export has finished.
    for (size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_LE(progress[i], 0.99);
    EXPECT_EQ(progress.back(), 1.0);

    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(probe(output, "stream=width", "v:0"), "1080");
    EXPECT_EQ(probe(output, "stream=height", "v:0"), "1920");
    double kept = 0;
    // The output should last as long as its words together, without the pauses between them; one
    // second of difference is allowed.
    for (const auto& word : bundle.segments)
        kept += word.end - word.start;
    EXPECT_NEAR(std::stod(probe(output, "format=duration")), kept, 1.0);
    // Export stays unavailable until a new preview.
    view.exportVideo();
    EXPECT_EQ(editor.panels->exportPanels, 1);
}

TEST_F(ExportWorkflowTest, NoPreviewOrACancelledPanelChangesNothing)
{
    {
        // Without a preview the panel must not even open, unlike the cancelled case below, where
        // it opens once.
        Editor editor;
        editor.view->exportVideo();
        EXPECT_EQ(editor.panels->exportPanels, 0);
        EXPECT_FALSE(editor.view->isExporting());
    }
    Editor editor;
    ContentView& view = *editor.view;
    ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
    Player* player = view.previewPlayer();
    view.exportVideo();  // the script has no destination: cancelled
    EXPECT_EQ(editor.panels->exportPanels, 1);
    // The same player object has to survive, still playing: a cancelled panel must not rebuild or
    // pause the preview.
    EXPECT_EQ(view.previewPlayer(), player);
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_TRUE(view.previewBundle());
    EXPECT_EQ(view.statusText(), "Ready");
    // This is the full progress left by the preview build, which a cancelled export must not
    // reset.
    EXPECT_EQ(view.overallProgress(), 1.0);
    EXPECT_FALSE(view.isExporting());
    EXPECT_FALSE(view.exportTask());
}

TEST_F(ExportWorkflowTest, StopAndFailureReturnTheProgressToZero)
{
    {
        SCOPED_TRACE("stop");
        Editor editor;
        ContentView& view = *editor.view;
        ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
        editor.panels->destinations.push_back(folder() / "stopped.mp4");
        view.exportVideo();
        // Waits for the first progress so that the stop hits an export already at work. Also
        // leaving when the export ends avoids sitting out the timeout, and the next check rejects
        // that case.
        ASSERT_TRUE(runUntil([&] { return view.overallProgress() > 0 || !view.isExporting(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(view.isExporting());
        view.stopFromExportCard();
        // The task is let go at once, but the busy flag may fall later, so the test waits for it
        // before reading the status.
        EXPECT_FALSE(view.exportTask());
        ASSERT_TRUE(runUntil([&] { return !view.isExporting(); }, std::chrono::seconds(60)));
        EXPECT_EQ(view.statusText(), "Export cancelled");
        EXPECT_FALSE(view.errorMessage());
        // Late progress of the stopped export must not come back.
        runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(view.overallProgress(), 0.0);
        EXPECT_FALSE(view.previewBundle());
    }
    {
        SCOPED_TRACE("failure");
        Editor editor;
        ContentView& view = *editor.view;
        ASSERT_NO_FATAL_FAILURE(prepareRunningPreview(editor));
        // The parent folder does not exist, so the panel's answer is accepted but the file cannot
        // be written.
        editor.panels->destinations.push_back(folder() / "no-such-folder" / "out.mp4");
        view.exportVideo();
        ASSERT_TRUE(runUntil([&] { return !view.isExporting(); }, std::chrono::seconds(60)));
        EXPECT_EQ(view.statusText(), "Export failed");
        ASSERT_TRUE(view.errorMessage());
        EXPECT_FALSE(view.errorMessage()->empty());
        EXPECT_EQ(view.overallProgress(), 0.0);
        EXPECT_FALSE(view.exportTask());
        // A failed export does not bring the preview back; the user has to build a new one before
        // trying again.
        EXPECT_FALSE(view.previewBundle());
        EXPECT_EQ(view.previewPlayer(), nullptr);
    }
}
