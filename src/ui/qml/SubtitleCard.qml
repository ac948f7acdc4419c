import QtQuick
import QtQuick.Layouts
import Korvani.Ui

GlassCard {
    objectName: "subtitleCard"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CardHeader {
            Layout.fillWidth: true
            symbol: "captions.bubble.fill"
            symbolColor: Theme.accent
            title: qsTr("Subtitles")
        }
        Item { Layout.fillHeight: true }
    }
}
