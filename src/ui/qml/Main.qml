import QtQuick
import QtQuick.Window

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
    palette.window: Qt.rgba(0.15, 0.17, 0.24, 1)
    palette.windowText: "white"
    palette.base: Qt.rgba(0.11, 0.13, 0.18, 1)
    palette.alternateBase: Qt.rgba(0.17, 0.20, 0.26, 1)
    palette.text: "white"
    palette.button: Qt.rgba(0.20, 0.23, 0.30, 1)
    palette.buttonText: "white"
    palette.highlight: Theme.accent
    palette.highlightedText: "white"
    palette.placeholderText: Qt.rgba(1, 1, 1, 0.45)

    ContentViewBody {
        anchors.fill: parent
    }
}
