#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName("Korvani");
    QGuiApplication::setApplicationName("Korvani");
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Korvani/Ui/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
