import QtQuick
import Korvani.Ui

// The container of every card: the padded content over a translucent rounded backdrop.
// The card has no size of its own beyond its padded content and does not clip.
Item {
    id: card
    property real verticalPadding: 14
    property real horizontalPadding: 16
    default property alias content: body.data
    readonly property Item contentItem: body.children.length > 0 ? body.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 2 * horizontalPadding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 2 * verticalPadding

    // Stands in for the thin blurring material: a faint light layer lets the window's
    // gradient show through the tint above it.
    Rectangle {
        objectName: "material"
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.035)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(Theme.cardFill.r, Theme.cardFill.g, Theme.cardFill.b, 0.45)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
    }
    Item {
        id: body
        objectName: "cardBody"
        anchors.fill: parent
        anchors.topMargin: card.verticalPadding
        anchors.bottomMargin: card.verticalPadding
        anchors.leftMargin: card.horizontalPadding
        anchors.rightMargin: card.horizontalPadding
    }
}
