import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    objectName: "reelPreviewCard"

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        CardHeader {
            Layout.fillWidth: true
            symbol: "play.rectangle.fill"
            symbolColor: Theme.accent
            title: qsTr("Reel Preview")
        }

        // The 9:16 area, fitted into the space left under the header.
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real fittedWidth: Math.min(width, height * 0.5625)

            Item {
                objectName: "previewArea"
                anchors.centerIn: parent
                width: area.fittedWidth
                height: area.fittedWidth / 0.5625

                Rectangle {
                    objectName: "previewPlaceholder"
                    anchors.fill: parent
                    radius: 10
                    color: "black"
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: contentView.isBuildingPreview
                        running: visible
                        palette.dark: "white"
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: !contentView.isBuildingPreview
                        spacing: 10
                        SymbolImage {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "play.circle"
                            size: 36
                            color: Qt.rgba(1, 1, 1, 0.14)
                        }
                        Text {
                            text: qsTr("Preview will appear here")
                            font.pixelSize: 11
                            color: Qt.rgba(1, 1, 1, 0.2)
                        }
                    }
                }
            }
        }
    }
}
