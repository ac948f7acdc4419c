import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvani.Ui

GlassCard {
    id: card
    objectName: "reelPreviewCard"
    // The window's planes: the picture is drawn in `picturePlane`, above `stillPlane`, which
    // holds the card itself and what lies under the picture's rounded corners.
    required property Item picturePlane
    required property Item stillPlane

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

                // The black frame, also under the player until its first picture is drawn,
                // so the card never shows through an empty player while the build waits.
                Rectangle {
                    objectName: "previewPlaceholder"
                    visible: !previewArea.showsPlayer || !(playerAreaLoader.item && playerAreaLoader.item.hasPicture)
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
                // Where the area is in the planes, followed through every layout of the window.
                readonly property rect inPlanes: {
                    card.x; card.y; card.parent.x; card.parent.y; area.x; area.y; x; y; width; height;
                    return mapToItem(card.stillPlane, 0, 0, width, height);
                }
                Loader {
                    id: playerAreaLoader
                    objectName: "playerAreaLoader"
                    parent: card.picturePlane
                    x: previewArea.inPlanes.x
                    y: previewArea.inPlanes.y
                    width: previewArea.inPlanes.width
                    height: previewArea.inPlanes.height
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
            // The rounded frame: what lies under the corners is drawn over them. It is taken
            // again only when the area moves or the black frame under the picture goes, not
            // for every picture.
            ShaderEffectSource {
                id: under
                anchors.fill: parent
                visible: false
                live: false
                sourceItem: card.stillPlane
                sourceRect: previewArea.inPlanes
                onSourceRectChanged: scheduleUpdate()
            }
            onHasPictureChanged: under.scheduleUpdate()
            OpacityMask {
                objectName: "roundedFrame"
                anchors.fill: parent
                cached: true
                invert: true
                source: under
                maskSource: Rectangle {
                    width: playerItem.width
                    height: playerItem.height
                    radius: 10
                }
            }
        }
    }
}
