// The window's event loop while a minute of speech is transcribed and its cut exported, run by
// hand on a quiet machine: the worst gap between two ticks of a 16 ms timer on the main thread,
// on the wall clock and without the time the thread stood ready while other processes ran.

#include "BenchEnvironment.h"
#include "EditorTestSupport.h"
#include "Fixtures.h"
#include "base/ProcessEnd.h"

#include <QApplication>

#include <cstdio>

using namespace korvani;
using namespace korvani::test;

namespace {

int run(int argc, char** argv)
{
    bench::useTestEnvironment();
    QApplication app(argc, argv);
    TempDir dir;
    const auto source = makeSpokenVideo(dir / "minute.mp4", 60);
    Editor editor;
    ContentView& view = *editor.view;
    editor.open(source);
    view.transcribe();
    const LoopGaps transcribing = loopGapsWhile([&] { return view.isProcessing(); }, std::chrono::seconds(240));
    editor.buildPreview();
    editor.panels->destinations.push_back(dir / "minute_out.mp4");
    view.exportVideo();
    const LoopGaps exporting = loopGapsWhile([&] { return view.isExporting(); }, std::chrono::seconds(400));
    std::printf("worst 16 ms timer gap, 60 s of speech: transcription %.0f ms (%.0f ms without waits for the "
                "processor), export %.0f ms (%.0f ms), %zu words, %s\n",
                transcribing.wall, transcribing.own, exporting.wall, exporting.own, view.segments().size(),
                view.statusText().toStdString().c_str());
    return 0;
}

} // namespace

// Ends as the program does, without the exit handlers where Qt's sound teardown can abort.
int main(int argc, char** argv)
{
    endProcess(run(argc, argv));
}
