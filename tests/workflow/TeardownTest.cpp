// Destroying the editor state while an operation is suspended, as closing the window does: the
// operation ends first, nothing resumes into the freed state (AddressSanitizer watches the
// runs), and no thread or temporary file stays behind.
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace korvani;
using namespace korvani::test;

namespace {

class TeardownTest : public WorkflowTest {
protected:
    static void SetUpTestSuite()
    {
        WorkflowTest::SetUpTestSuite();
        longVideo_ = makeSpokenVideo(folder() / "long.mp4", 30);
    }
    static inline std::filesystem::path longVideo_;
};

} // namespace

TEST_F(TeardownTest, DestroyingTheEditorMidOperationEndsTheOperationFirst)
{
    struct Case {
        const char* moment;
        // Starts the operation and returns once it is suspended at the moment.
        std::function<void(Editor&, const std::filesystem::path& destination)> reach;
    };
    const auto withTwoWords = [](Editor& editor) {
        editor.open(spokenVideo());
        ContentViewProbe::setWords(*editor.view, {{"first", 1.0, 2.5}, {"second", 3.0, 6.5}}, {0, 1});
    };
    const std::vector<Case> cases{
        {"recognising speech",
         [](Editor& editor, const auto&) {
             editor.open(longVideo_);
             editor.view->transcribe();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0.3 || !editor.view->isProcessing(); },
                                  std::chrono::seconds(60)));
             ASSERT_EQ(editor.view->statusText(), "Transcribing speech…");
             ASSERT_EQ(countAudioFiles(audioFolder()), 1);
         }},
        {"building the bundle",
         [&](Editor& editor, const auto&) {
             withTwoWords(editor);
             editor.view->preview();
             ASSERT_TRUE(editor.view->isBuildingPreview());
         }},
        {"waiting for the player",
         [&](Editor& editor, const auto&) {
             withTwoWords(editor);
             editor.view->preview();
             ASSERT_TRUE(runUntil([&] { return editor.view->previewPlayer() || !editor.view->isBuildingPreview(); }));
             ASSERT_TRUE(editor.view->isBuildingPreview());
         }},
        {"exporting",
         [&](Editor& editor, const std::filesystem::path& destination) {
             withTwoWords(editor);
             ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
             ASSERT_TRUE(editor.view->previewBundle());
             editor.panels->destinations.push_back(destination);
             editor.view->exportVideo();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0 || !editor.view->isExporting(); },
                                  std::chrono::seconds(60)));
             ASSERT_TRUE(editor.view->isExporting());
         }},
        {"extracting audio",
         [](Editor& editor, const auto&) {
             editor.open(longVideo_);
             editor.view->transcribe();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0 || !editor.view->isProcessing(); }));
             ASSERT_EQ(editor.view->statusText(), "Extracting audio…");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempDir destinationFolder;
        int threadsBefore = 0;
        {
            Editor editor;
            threadsBefore = threadCount();
            ASSERT_NO_FATAL_FAILURE(c.reach(editor, destinationFolder / "clip.mp4"));
            ASSERT_TRUE(editor.view->isAnyActive());
            editor.view.reset();
        }
        // Whatever the operation had posted runs now, into nothing of the destroyed state.
        EXPECT_TRUE(runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
            << "work still running";
        runPosted();
        QThreadPool::globalInstance()->waitForDone();  // its idle threads
        // A decoder the recogniser was loading ahead is loaded and freed first: over a second
        // under the sanitizers, more on a busy machine.
        EXPECT_TRUE(runUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(20)))
            << threadCount() << " threads, " << threadsBefore << " before: " << threadNames();
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
        // Neither the file under the chosen name nor the one it was being written into.
        EXPECT_TRUE(std::filesystem::is_empty(destinationFolder.path()));
    }
}
