import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    id: card
    objectName: "reelPreviewCard"
    // What the window shows behind the card, the card itself included: what lies under the
    // picture's rounded corners.
    required property Item backdrop

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        CardHeader {
            Layout.fillWidth: true
            symbol: "play.rectangle.fill"
            symbolColor: Theme.accent
            title: qsTr("Reel Preview")
            PlainButton {
                objectName: "closePreviewButton"
                visible: ContentView.hasPreviewBundle && !ContentView.isExporting
                implicitWidth: 16
                implicitHeight: 16
                contentItem: SymbolImage {
                    name: "xmark.circle.fill"
                    size: 16
                    color: Qt.rgba(1, 1, 1, 0.28)
                }
                onClicked: ContentView.closePreview()
            }
        }

        // The 9:16 area, fitted into the space left under the header.
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real fittedWidth: Math.min(width, height * 0.5625)

            Item {
                id: previewArea
                objectName: "previewArea"
                readonly property bool showsPlayer: ContentView.previewPlayer !== null && ContentView.hasPreviewBundle
                anchors.centerIn: parent
                width: area.fittedWidth
                height: area.fittedWidth / 0.5625

                // The black frame, also in place of the player until its first picture is
                // shown, so the card never shows through an empty player while the build waits.
                Rectangle {
                    objectName: "previewPlaceholder"
                    visible: !picturePlane.shown
                    anchors.fill: parent
                    radius: 10
                    color: "black"
                    BusyIndicator {
                        objectName: "previewSpinner"
                        anchors.centerIn: parent
                        visible: ContentView.isBuildingPreview
                        running: visible
                        palette.text: "white"
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: !ContentView.isBuildingPreview && !previewArea.showsPlayer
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
                // The player in a window of its own over the area, so its pictures draw and swap
                // only that window; it shows from the player's first picture on. What lies under
                // its rounded corners is taken again once the black frame has gone from under it.
                PicturePlane {
                    id: picturePlane
                    objectName: "picturePlane"
                    anchors.fill: parent
                    visible: previewArea.showsPlayer && playerAreaLoader.item !== null && playerAreaLoader.item.hasPicture
                    onShownChanged: if (shown) retakeBackdrop()
                    backdrop: card.backdrop
                    radius: 10
                }
                Loader {
                    id: playerAreaLoader
                    objectName: "playerAreaLoader"
                    parent: picturePlane.contentItem
                    anchors.fill: parent
                    active: previewArea.showsPlayer
                    sourceComponent: playerArea
                }
            }
        }
    }

    // The player with the caption over it, in the rounded frame. Its life is the caption timer's.
    Component {
        id: playerArea
        Item {
            id: playerItem
            objectName: "playerArea"
            Component.onCompleted: ContentView.startCaptionTimer()
            Component.onDestruction: ContentView.stopCaptionTimer()
            readonly property bool hasPicture: playerView.hasPicture
            PlayerView {
                id: playerView
                objectName: "playerView"
                anchors.fill: parent
                player: ContentView.previewPlayer
                onPictureShown: captionOverlay.pictureShown()
            }
            CaptionOverlay {
                id: captionOverlay
                anchors.fill: parent
                style: ContentView.previewSubtitleSettings
                captionText: ContentView.currentSubtitle
                popOnEntry: ContentView.subtitleSettings.hasPopAnimation
                stepsWithPictures: true
            }
        }
    }
}
