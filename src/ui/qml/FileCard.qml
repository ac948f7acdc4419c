import QtQuick
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    objectName: "fileCard"
    verticalPadding: 12

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0
        // 0 while Stop is absent, 1 while it is shown; it runs along the row's spring, so Stop
        // grows from 0.85 and fades in while the rest of the row moves over.
        property real stopReveal: ContentView.isProcessing ? 1 : 0
        Behavior on stopReveal { Spring { response: 0.28; dampingFraction: 0.72 } }

        GhostPill {
            objectName: "loadVideoButton"
            text: qsTr("Load Video")
            enabled: !ContentView.isAnyActive
            onClicked: ContentView.openFilePicker()
        }
        PrimaryPill {
            objectName: "transcribeButton"
            Layout.leftMargin: 12
            text: qsTr("Transcribe")
            enabled: ContentView.selectedURL !== "" && !ContentView.isAnyActive
            onClicked: ContentView.transcribe()
        }
        Item {
            Layout.preferredWidth: Math.max(0, row.stopReveal) * (stopButton.implicitWidth + 12)
            Layout.preferredHeight: stopButton.implicitHeight
            StopPill {
                id: stopButton
                objectName: "stopButton"
                x: 12
                text: qsTr("Stop")
                visible: ContentView.isProcessing || row.stopReveal > 0.01
                opacity: Math.min(1, Math.max(0, row.stopReveal))
                scale: 0.85 + 0.15 * row.stopReveal
                onClicked: ContentView.stopTranscription()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 12
        }
        // The file's name, shortened in the middle when the row has no room for all of it.
        Item {
            objectName: "fileRow"
            readonly property bool hasFile: ContentView.selectedURL !== ""
            readonly property real iconSpace: hasFile ? 11 + 6 : 0
            Layout.leftMargin: 12
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            // Whole points: the row lays out on whole points and must not cut a name that fits.
            implicitWidth: Math.ceil(iconSpace + fileName.implicitWidth)
            implicitHeight: fileName.implicitHeight
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: parent.hasFile
                name: "film.fill"
                size: 11
                color: Theme.accent
            }
            Text {
                id: fileName
                objectName: "fileName"
                x: parent.iconSpace
                width: parent.width - parent.iconSpace
                text: parent.hasFile ? ContentView.selectedFileName : qsTr("No file selected")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: parent.hasFile ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(1, 1, 1, 0.28)
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
    }
}
