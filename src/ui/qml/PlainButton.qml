import QtQuick
import QtQuick.Templates as T

// A button drawn as its label alone.
T.Button {
    id: control
    property color textColor: "white"
    property real textSize: 11
    property int textWeight: Font.Medium

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: enabled ? (pressed ? 0.6 : 1.0) : 0.35

    contentItem: Text {
        text: control.text
        color: control.textColor
        font.pixelSize: control.textSize
        font.weight: control.textWeight
    }
}
