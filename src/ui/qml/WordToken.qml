import QtQuick
import QtQuick.Templates as T
import Korvani.Ui

// One recognised word; a click selects or deselects it unless an operation runs.
T.Button {
    id: token
    property int index
    property bool isSelected

    leftPadding: 7
    rightPadding: 7
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onClicked: ContentView.toggleWord(index)

    contentItem: Text {
        text: token.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: token.isSelected ? "white" : Qt.rgba(1, 1, 1, 0.4)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    background: Rectangle {
        radius: 6
        color: token.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.28)
                                : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: token.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
                                       : "transparent"
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
}
