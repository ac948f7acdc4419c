#include "AppDelegate.h"

#include "ViewController.h"

#include <QApplication>
#include <QIcon>

extern "C" {
#include <libavutil/log.h>
}

namespace korvani {

int AppDelegate::main(int argc, char** argv)
{
    // A widgets application, so that the open and save panels can be the desktop's file dialogs.
    QApplication app(argc, argv);
    // The program's only diagnostics are its own lines on the standard output; the codecs'
    // statistics and warnings stay quiet (failures reach the user as errors).
    av_log_set_level(AV_LOG_QUIET);
    QApplication::setOrganizationName(QStringLiteral("Korvani"));
    QApplication::setApplicationName(QStringLiteral("Korvani"));
    QApplication::setDesktopFileName(QStringLiteral("korvani"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Korvani/Ui/icons/korvani.svg")));

    ViewController controller;
    if (!controller.viewDidLoad())
        return 1;
    return app.exec();
}

} // namespace korvani
