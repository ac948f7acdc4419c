#include "AppDelegate.h"

#include "ViewController.h"

#include <QApplication>
#include <QIcon>

namespace korvani {

int AppDelegate::main(int argc, char** argv)
{
    // A widgets application, so that the open and save panels can be the desktop's file dialogs.
    QApplication app(argc, argv);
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
