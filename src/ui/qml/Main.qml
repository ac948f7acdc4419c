import QtQuick
import QtQuick.Window
import Korvani.Ui

// The one editor window; the root view fills its content area.
Window {
    id: window
    objectName: "mainWindow"
    title: "Korvani"
    width: 1180
    height: 860
    minimumWidth: 1020
    minimumHeight: 820
    visible: true
    color: Theme.bgTop
    // The dark scheme of the standard controls (menus, switches, sliders).
    palette.window: Theme.paletteWindow
    palette.windowText: Theme.paletteText
    palette.base: Theme.paletteBase
    palette.alternateBase: Theme.paletteAlternateBase
    palette.text: Theme.paletteText
    palette.button: Theme.paletteButton
    palette.buttonText: Theme.paletteText
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.paletteText
    palette.placeholderText: Theme.palettePlaceholderText

    ContentViewBody {
        anchors.fill: parent
    }
}
