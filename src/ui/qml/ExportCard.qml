import QtQuick
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    objectName: "exportCard"
    readonly property bool hasSelection: ContentView.selectedCount > 0
    readonly property bool stopShown: ContentView.isBuildingPreview || ContentView.isExporting

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CardHeader {
            Layout.fillWidth: true
            symbol: "arrow.down.circle.fill"
            symbolColor: Theme.successGreen
            title: qsTr("Export")
        }
        Item { Layout.fillHeight: true }
        Item {
            objectName: "exportSummary"
            Layout.fillWidth: true
            implicitHeight: Math.max(summary.implicitHeight, hint.implicitHeight)
            Column {
                id: summary
                objectName: "exportSummaryText"
                spacing: 2
                opacity: hasSelection ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                Text {
                    objectName: "exportDuration"
                    text: ContentView.exportDurationText
                    textFormat: Text.PlainText
                    font.pixelSize: 46
                    font.weight: Font.Thin
                    color: "white"
                }
                Text {
                    objectName: "exportWords"
                    text: qsTr("%1 word%2 · 1080 × 1920").arg(ContentView.selectedCount)
                          .arg(ContentView.selectedCount === 1 ? "" : "s")
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.35)
                }
            }
            Text {
                id: hint
                objectName: "exportHint"
                // The two share a leading, vertically centred stack.
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Select words to export")
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.28)
                opacity: hasSelection ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            id: buttons
            spacing: 0
            property real stopReveal: stopShown ? 1 : 0
            Behavior on stopReveal { Spring { response: 0.28; dampingFraction: 0.72 } }

            Item {
                Layout.preferredWidth: Math.max(0, buttons.stopReveal) * (stopButton.implicitWidth + 10)
                Layout.preferredHeight: stopButton.implicitHeight
                StopPill {
                    id: stopButton
                    objectName: "exportStopButton"
                    text: qsTr("Stop")
                    visible: stopShown || buttons.stopReveal > 0.01
                    opacity: Math.min(1, Math.max(0, buttons.stopReveal))
                    scale: 0.85 + 0.15 * buttons.stopReveal
                    onClicked: ContentView.stopFromExportCard()
                }
            }
            PrimaryPill {
                objectName: "previewButton"
                text: qsTr("Preview")
                enabled: hasSelection && !ContentView.isAnyActive
                onClicked: ContentView.preview()
            }
            SuccessPill {
                objectName: "exportButton"
                Layout.leftMargin: 10
                text: qsTr("Export")
                enabled: ContentView.hasPreviewBundle && !ContentView.isAnyActive
                onClicked: ContentView.exportVideo()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
