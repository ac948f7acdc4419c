#include "UiSetup.h"

#include "EditorTypes.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace korvani::ui {

namespace {

// The window's palette, which the desktop's file dialogs take too; tooltips on the base colour
// and dimmed disabled texts besides.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Theme::paletteWindow());
    palette.setColor(QPalette::WindowText, Theme::paletteText());
    palette.setColor(QPalette::Base, Theme::paletteBase());
    palette.setColor(QPalette::AlternateBase, Theme::paletteAlternateBase());
    palette.setColor(QPalette::Text, Theme::paletteText());
    palette.setColor(QPalette::Button, Theme::paletteButton());
    palette.setColor(QPalette::ButtonText, Theme::paletteText());
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, Theme::paletteText());
    palette.setColor(QPalette::ToolTipBase, Theme::paletteBase());
    palette.setColor(QPalette::ToolTipText, Theme::paletteText());
    palette.setColor(QPalette::PlaceholderText, Theme::palettePlaceholderText());
    const QColor dimmed(255, 255, 255, 100);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    return palette;
}

} // namespace

void setUpSoftwareRendering()
{
    // Without a graphics driver Mesa draws the window on a thread per core. A window that
    // mostly copies one cached texture and a small picture is drawn no slower on a few, and a
    // few wait far less for their turn on a busy machine. A setting of the user's stands.
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "4");
}

void setUpStyle()
{
    // Menus, switches and sliders follow the toolkit's standard controls in a dark scheme.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QGuiApplication::setPalette(darkPalette());
}

bool loadRootView(QQmlApplicationEngine& engine, ContentView* contentView)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    provideContentView(engine, contentView);
    engine.load(QUrl(QStringLiteral("qrc:/Korvani/Ui/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace korvani::ui
