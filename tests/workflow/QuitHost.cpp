// The program as the quit tests run it: its own entry and set-up, over panels that choose the
// given video and destination, with one operation started as soon as the window is up. Prints
// "reached" once that operation is where the test wants to end it. "previewing" then closes the
// window itself a moment later.
//
//     korvani_quit_host exporting|extracting|recognising|previewing VIDEO DESTINATION

#include "app/AppDelegate.h"
#include "media/playback/Player.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <string>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

namespace korvani {

// Sets the words as a transcription would, so an export needs no recogniser run first.
struct ContentViewProbe {
    static void setWords(ContentView& view, std::vector<SpeechSegment> words, std::set<int> selected)
    {
        view.state_.setWords(std::move(words), std::move(selected));
    }
};

namespace {

class Panels : public FilePanels {
public:
    Panels(std::filesystem::path video, std::filesystem::path destination)
        : video_(std::move(video)), destination_(std::move(destination))
    {
    }
    std::optional<std::filesystem::path> chooseVideo() override { return video_; }
    std::optional<std::filesystem::path> chooseExportDestination() override { return destination_; }

private:
    std::filesystem::path video_;
    std::filesystem::path destination_;
};

ContentView* editorState()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isExposed())
            return qmlEngine(quick)->singletonInstance<ContentView*>(qmlTypeId("Korvani.Ui", 1, 0, "ContentView"));
    return nullptr;
}

// One step of the script each tick: open, start, then report the moment once it is reached.
void drive(const std::string& moment)
{
    ContentView* view = editorState();
    if (!view)
        return;
    static int step = 0;
    if (step == 0) {
        view->openFilePicker();
        view->setSelectedLanguageId(QStringLiteral("en-US"));
        if (moment == "exporting" || moment == "previewing") {
            ContentViewProbe::setWords(*view, {{"first", 1.0, 2.5}, {"second", 3.0, 6.5}}, {0, 1});
            view->preview();
        } else {
            view->transcribe();
        }
        step = 1;
    } else if (step == 1 && moment == "exporting" && view->hasPreviewBundle() && !view->isBuildingPreview()) {
        view->exportVideo();
        step = 2;
    } else if (step >= 1 && step < 3) {
        const bool reached = moment == "exporting"    ? view->isExporting() && view->overallProgress() > 0.05
                             : moment == "extracting" ? view->statusText() == "Extracting audio…" && view->overallProgress() > 0
                             : moment == "previewing" ? view->previewPlayer() && view->previewPlayer()->currentTime().seconds() > 0.5
                                                      : view->statusText() == "Transcribing speech…";
        if (reached) {
            std::printf("reached\n");
            std::fflush(stdout);
            step = 3;
            if (moment == "previewing")
                QTimer::singleShot(300, [] {
                    for (QWindow* window : QGuiApplication::topLevelWindows())
                        window->close();
                });
        }
    }
}

} // namespace

} // namespace korvani

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::string moment = argv[1];
    const std::filesystem::path video = argv[2], destination = argv[3];
    // Qt's sound teardown among the exit handlers aborts only now and then; one that always
    // aborts stands in for it, so that a program running its exit handlers fails every time.
    if (moment == "previewing")
        std::atexit([] { std::abort(); });
    korvani::AppDelegate::main(argc, argv, [&] {
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [moment] { korvani::drive(moment); });
        poll->start(10);
        return korvani::ContentView::Dependencies{std::make_shared<korvani::Panels>(video, destination)};
    });
}
