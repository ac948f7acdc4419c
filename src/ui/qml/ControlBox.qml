import QtQuick
import QtQuick.Layouts

// One control of the style card: its name, then its controls, on a dark rounded box 40 high.
Rectangle {
    id: box
    property string label
    property real spacing: 8
    default property alias controls: row.data

    implicitWidth: labelText.implicitWidth + row.implicitWidth + spacing + 16
    implicitHeight: 40
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.12)

    Text {
        id: labelText
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: box.label
        font.pixelSize: 11
        color: Qt.rgba(1, 1, 1, 0.45)
    }
    RowLayout {
        id: row
        x: labelText.x + labelText.width + box.spacing
        width: box.width - x - 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: box.spacing
    }
}
