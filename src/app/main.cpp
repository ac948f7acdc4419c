#include "ui/UiSetup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QUrl>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName("Korvani");
    QGuiApplication::setApplicationName("Korvani");
    korvani::ui::setUpStyle();
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Korvani/Ui/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
