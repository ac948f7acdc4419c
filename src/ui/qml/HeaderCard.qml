import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    objectName: "headerCard"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            spacing: 10
            GradientFill {
                objectName: "logoTile"
                width: 38
                height: 38
                radius: 10
                startColor: Theme.accent
                endColor: Theme.accentLo
                SymbolImage {
                    anchors.centerIn: parent
                    name: "waveform.circle.fill"
                    size: 20
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: qsTr("Korvani")
                    font.pixelSize: 18
                    font.bold: true
                    color: "white"
                }
                Text {
                    text: qsTr("Speech Transcription")
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.45)
                }
            }
        }

        Item { Layout.fillWidth: true }

        Item {
            objectName: "languagePill"
            implicitWidth: pillRow.implicitWidth + 20
            implicitHeight: pillRow.implicitHeight + 12
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.07)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
            }
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "globe"
                    size: 12
                    color: Theme.accent
                }
                ComboBox {
                    objectName: "languageMenu"
                    width: 158
                    implicitHeight: 24
                    font.pixelSize: 13
                    model: ContentView.languages
                    textRole: "name"
                    valueRole: "id"
                    enabled: !ContentView.isAnyActive
                    // The window's palette gives white text to every state, and the flags keep
                    // their colours: the whole menu is dimmed while it refuses input, as a
                    // disabled pill is.
                    opacity: enabled ? 1 : 0.32
                    currentIndex: count > 0 ? indexOfValue(ContentView.selectedLanguageId) : -1
                    onActivated: ContentView.selectedLanguageId = currentValue
                }
            }
        }
    }
}
