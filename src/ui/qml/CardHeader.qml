import QtQuick
import QtQuick.Layouts
import Korvani.Ui

// A card's title row: its symbol at 14, the title at 16, then room for trailing controls.
RowLayout {
    property alias symbol: icon.name
    property alias symbolColor: icon.color
    property alias title: titleText.text
    spacing: 8

    SymbolImage {
        id: icon
        size: 14
    }
    Text {
        id: titleText
        font.pixelSize: 16
        color: "white"
    }
    Item { Layout.fillWidth: true }
}
