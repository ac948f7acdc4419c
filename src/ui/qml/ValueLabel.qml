import QtQuick
import QtQuick.Layouts

// A whole number and its unit, right-aligned in a fixed width.
Text {
    property real value
    property string unit
    text: Math.trunc(value) + unit
    font.family: "monospace"
    font.pixelSize: 11
    color: Qt.rgba(1, 1, 1, 0.4)
    horizontalAlignment: Text.AlignRight
}
