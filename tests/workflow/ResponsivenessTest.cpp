// The window's event loop keeps running while a long source is transcribed and exported.
#include "EditorTestSupport.h"

#include "Fixtures.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace korvani;
using namespace korvani::test;

namespace {

class ResponsivenessTest : public WorkflowTest {};

// Worst gap between two ticks of a 16 ms timer while `busy()` holds, in milliseconds.
double worstTimerDelay(const std::function<bool()>& busy, std::chrono::seconds timeout)
{
    QTimer timer;
    timer.setInterval(16);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    EXPECT_TRUE(runUntil([&] { return !busy(); }, timeout));
    return double(std::max(worst, clock.elapsed() - last));
}

} // namespace

TEST_F(ResponsivenessTest, EventLoopKeepsRunningDuringLongOperations)
{
    const auto source = makeSpokenVideo(folder() / "minute.mp4", 60);
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(source);

    view.transcribe();
    const double transcribing = worstTimerDelay([&] { return view.isProcessing(); }, std::chrono::seconds(240));
    ASSERT_FALSE(view.segments().empty()) << view.statusText().toStdString();

    ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
    ASSERT_TRUE(view.previewBundle());
    editor.panels->destinations.push_back(folder() / "minute_out.mp4");
    view.exportVideo();
    const double exporting = worstTimerDelay([&] { return view.isExporting(); }, std::chrono::seconds(400));
    EXPECT_EQ(view.statusText(), "Export complete");

    std::cout << "worst 16 ms timer delay: transcription " << transcribing << " ms, export " << exporting << " ms\n";
    RecordProperty("transcription_worst_delay_ms", int(transcribing));
    RecordProperty("export_worst_delay_ms", int(exporting));
    EXPECT_LT(transcribing, 250);
    EXPECT_LT(exporting, 250);
}
