#include "AppDelegate.h"

#include "ProcessSignals.h"
#include "ViewController.h"
#include "base/ProcessEnd.h"
#include "ui/UiSetup.h"
#include "workflow/QtFilePanels.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>

#include <csignal>

extern "C" {
#include <libavutil/log.h>
}

namespace korvani {

void AppDelegate::main(int argc, char** argv)
{
    main(argc, argv, [] { return ContentView::Dependencies{std::make_shared<QtFilePanels>()}; });
}

void AppDelegate::main(int argc, char** argv, const std::function<ContentView::Dependencies()>& dependencies)
{
    ProcessSignals::setUp();
    int code = 1;
    int signal = 0;
    {
        ui::setUpSoftwareRendering();
        // A widgets application, so that the open and save panels can be the desktop's file dialogs.
        QApplication app(argc, argv);
        // The program's only diagnostics are its own lines on the standard output; the codecs'
        // statistics and warnings stay quiet (failures reach the user as errors).
        av_log_set_level(AV_LOG_QUIET);
        QApplication::setOrganizationName(QStringLiteral("Korvani"));
        QApplication::setApplicationName(QStringLiteral("Korvani"));
        QApplication::setDesktopFileName(QStringLiteral("korvani"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/Korvani/Ui/icons/korvani.svg")));
        const QuitOnSignals quitOnSignals;
        code = run(dependencies());
        signal = quitOnSignals.received();
    }
    // Ended by a signal, once everything is cleaned up: whoever sent it sees it as the cause.
    if (signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    endProcess(code);
}

int AppDelegate::run(ContentView::Dependencies dependencies)
{
    int code = 1;
    // Closing the window quits the loop; then the window goes, and after it the editor state,
    // which ends the operations still running.
    {
        ViewController controller(std::move(dependencies));
        if (controller.viewDidLoad())
            code = QCoreApplication::exec();
    }
    // The pool's threads served those operations; they are joined while the application lives.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}

} // namespace korvani
