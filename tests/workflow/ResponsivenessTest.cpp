// The window's event loop keeps running while a long source is transcribed and exported: the
// main thread never waits on a worker. How long its timers go unserved on the wall clock is
// bench_responsiveness's figure; here the time a busy machine kept the thread from the
// processor is left out.
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace korvani;
using namespace korvani::test;

namespace {

class ResponsivenessTest : public WorkflowTest {};

// A wait on a worker would hold the loop for as long as the work. Under AddressSanitizer the
// main thread's own work is slower: as the preview's player goes at the export's start, freeing
// its pictures poisons their shadow memory page by page, 100–260 ms on a busy machine (under
// 10 ms without the sanitizer).
#if defined(__SANITIZE_ADDRESS__)
constexpr double longestGap = 1000;
#else
constexpr double longestGap = 250;
#endif

} // namespace

TEST_F(ResponsivenessTest, EventLoopKeepsRunningDuringLongOperations)
{
    const auto source = makeSpokenVideo(folder() / "minute.mp4", 60);
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(source);

    view.transcribe();
    const LoopGaps transcribing = loopGapsWhile([&] { return view.isProcessing(); }, std::chrono::seconds(240));
    ASSERT_FALSE(view.segments().empty()) << view.statusText().toStdString();

    ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
    ASSERT_TRUE(view.previewBundle());
    editor.panels->destinations.push_back(folder() / "minute_out.mp4");
    view.exportVideo();
    const LoopGaps exporting = loopGapsWhile([&] { return view.isExporting(); }, std::chrono::seconds(400));
    EXPECT_EQ(view.statusText(), "Export complete");

    std::cout << "worst gap of a 16 ms timer without the waits for the processor: transcription " << transcribing.own
              << " ms, export " << exporting.own << " ms (on the wall clock " << transcribing.wall << " and "
              << exporting.wall << " ms)\n";
    EXPECT_LT(transcribing.own, longestGap);
    EXPECT_LT(exporting.own, longestGap);
}
