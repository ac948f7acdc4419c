#include "UiSetup.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>

namespace korvani::ui {

void setUpStyle()
{
    // Menus, switches and sliders follow the toolkit's standard controls in a dark scheme.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(38, 44, 60));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(28, 33, 46));
    palette.setColor(QPalette::AlternateBase, QColor(44, 50, 66));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(52, 58, 76));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.24f, 0.60f, 1.00f));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(28, 33, 46));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 100));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 100));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 100));
    QGuiApplication::setPalette(palette);
}

bool loadRootView(QQmlApplicationEngine& engine, QObject* contentView)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("contentView"), contentView);
    engine.load(QUrl(QStringLiteral("qrc:/Korvani/Ui/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace korvani::ui
