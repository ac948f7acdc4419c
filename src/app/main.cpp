/*
 * Links the UI's static QML plugin into the program and hands control to AppDelegate.
 */
#include "AppDelegate.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

int main(int argc, char** argv)
{
    korvani::AppDelegate::main(argc, argv);
}
