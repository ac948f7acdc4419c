import QtQuick
import QtQuick.Layouts
import Korvani.Ui

// The root view: the background gradient and the cards in three rows. The preview's picture
// has a window of its own over its card, so the window here draws only when it changes.
Item {
    id: root
    objectName: "contentViewBody"

    Item {
        id: still
        anchors.fill: parent

        GradientFill {
            anchors.fill: parent
            startColor: Theme.bgTop
            endColor: Theme.bgBottom
        }
        // The window moves when dragged by any part of its background.
        MouseArea {
            anchors.fill: parent
            onPressed: root.Window.window.startSystemMove()
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            HeaderCard {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 22
                Layout.bottomMargin: 12
            }

            RowLayout {
                objectName: "mainRow"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 14

                ColumnLayout {
                    objectName: "leftColumn"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 0
                    Layout.alignment: Qt.AlignTop
                    spacing: 14

                    FileCard {
                        Layout.fillWidth: true
                    }
                    ProgressCard {
                        Layout.fillWidth: true
                    }
                    ErrorCard {
                        visible: ContentView.hasErrorMessage
                        message: ContentView.errorMessage
                        availableWidth: parent.width
                        Layout.preferredWidth: Math.min(implicitWidth, parent.width)
                    }
                    WordsCard {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
                ReelPreviewCard {
                    backdrop: still
                    Layout.preferredWidth: 292
                    Layout.fillHeight: true
                    Layout.alignment: Qt.AlignTop
                }
            }

            RowLayout {
                objectName: "bottomRow"
                Layout.fillWidth: true
                Layout.fillHeight: false
                Layout.minimumHeight: 230
                Layout.maximumHeight: 230
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 14
                Layout.bottomMargin: 14
                spacing: 14

                SubtitleCard {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 0
                }
                ExportCard {
                    Layout.preferredWidth: 292
                    Layout.fillHeight: true
                }
            }
        }
    }
}
