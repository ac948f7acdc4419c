import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    id: card
    objectName: "wordsCard"
    readonly property var segments: ContentView.segments
    readonly property var selection: ContentView.selectedWordIndices
    readonly property int count: segments.length

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.bottomMargin: card.count > 0 ? 12 : 0
            Text {
                objectName: "wordsTitle"
                text: card.count === 0 ? qsTr("Words")
                                       : qsTr("Words — %1 token%2").arg(card.count).arg(card.count === 1 ? "" : "s")
                font.pixelSize: 16
                color: "white"
            }
            Item { Layout.fillWidth: true }
            Row {
                visible: card.count > 0
                spacing: 10
                PlainButton {
                    objectName: "allButton"
                    text: qsTr("All")
                    textColor: Theme.accent
                    enabled: !ContentView.isAnyActive
                    onClicked: ContentView.selectAll()
                }
                Text {
                    text: "·"
                    color: Qt.rgba(1, 1, 1, 0.25)
                }
                PlainButton {
                    objectName: "noneButton"
                    text: qsTr("None")
                    textColor: Qt.rgba(1, 1, 1, 0.45)
                    enabled: !ContentView.isAnyActive
                    onClicked: ContentView.selectNone()
                }
            }
        }

        Item {
            objectName: "emptyState"
            visible: card.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: 8
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "text.bubble"
                    size: 28
                    color: Qt.rgba(1, 1, 1, 0.18)
                }
                Text {
                    objectName: "emptyStateText"
                    width: parent.width
                    text: ContentView.emptyStateText
                    font.pixelSize: 13
                    color: Qt.rgba(1, 1, 1, 0.3)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }

        ScrollView {
            id: scroll
            objectName: "wordsScroll"
            visible: card.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 2
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            contentWidth: availableWidth
            contentHeight: flow.height + 4
            clip: true

            WordFlowLayout {
                id: flow
                objectName: "wordFlow"
                x: 2
                y: 2
                width: scroll.availableWidth - 4
                height: implicitHeight
                hSpacing: 5
                vSpacing: 6
                Repeater {
                    model: card.segments
                    WordToken {
                        objectName: "wordToken" + index
                        index: model.index
                        text: modelData.text
                        // Reads the selection list so that the token follows each change of it.
                        isSelected: card.selection, ContentView.isWordSelected(model.index)
                    }
                }
            }
        }
    }
}
