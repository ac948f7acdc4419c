import QtQuick
import QtQuick.Dialogs

// A swatch of the colour; a click opens the colour panel, without opacity.
Rectangle {
    id: well
    property color value
    signal picked(color value)

    implicitWidth: 46
    implicitHeight: 22
    radius: 5
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.25)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 3
        color: well.value
    }
    MouseArea {
        anchors.fill: parent
        onClicked: dialog.open()
    }
    ColorDialog {
        id: dialog
        selectedColor: well.value
        onAccepted: well.picked(Qt.rgba(selectedColor.r, selectedColor.g, selectedColor.b, 1))
    }
}
