import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Korvani.Ui

GlassCard {
    objectName: "progressCard"
    readonly property real progress: ContentView.overallProgress
    readonly property bool midway: progress > 0 && progress < 1

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            spacing: 8
            Item {
                objectName: "statusDot"
                Layout.alignment: Qt.AlignBaseline
                implicitWidth: 7
                implicitHeight: 7
                baselineOffset: 7
                property color color: ContentView.dotColor
                RectangularGlow {
                    anchors.fill: dot
                    glowRadius: 4
                    cornerRadius: 3.5 + glowRadius
                    spread: 0
                    color: Qt.rgba(parent.color.r, parent.color.g, parent.color.b, parent.color.a * 0.8)
                }
                Rectangle {
                    id: dot
                    anchors.fill: parent
                    radius: 3.5
                    color: parent.color
                }
            }
            Text {
                objectName: "statusText"
                Layout.alignment: Qt.AlignBaseline
                text: ContentView.statusText
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: "white"
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "etaText"
                Layout.alignment: Qt.AlignBaseline
                visible: ContentView.hasEtaText
                text: ContentView.etaText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.accent
            }
        }

        Item {
            id: bar
            objectName: "progressBar"
            Layout.fillWidth: true
            implicitHeight: 7

            Rectangle {
                anchors.fill: parent
                radius: 5
                color: Qt.rgba(1, 1, 1, 0.09)
            }
            GradientFill {
                id: fill
                objectName: "progressFill"
                height: 7
                // Names the progress, so that the width follows it as well as the bar's width.
                width: (progress, ContentView.barWidth(bar.width))
                radius: 5
                direction: GradientFill.Horizontal
                startColor: Theme.accent
                endColor: Theme.accentLo
                Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.Linear } }
            }
            Rectangle {
                objectName: "progressHighlight"
                visible: midway
                y: 0.5
                height: 2
                width: fill.width
                radius: 5
                color: Qt.rgba(1, 1, 1, 0.18)
            }
        }

        RowLayout {
            Text {
                objectName: "percentText"
                text: Math.trunc(progress * 100) + "%"
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.45)
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "phaseText"
                visible: midway
                text: ContentView.phaseLabel
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.35)
            }
        }
    }
}
