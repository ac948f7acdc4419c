import QtQuick
import Korvani.Ui

GlassCard {
    id: card
    objectName: "errorCard"
    property string message
    // The widest the card may grow; the message wraps beyond it.
    property real availableWidth: Infinity
    readonly property color tint: Qt.rgba(1.00, 0.52, 0.42, 1)
    verticalPadding: 12

    Row {
        spacing: 6
        SymbolImage {
            y: Math.max(0, (messageText.font.pixelSize * 1.2 - height) / 2)
            name: "exclamationmark.triangle.fill"
            size: 13
            color: card.tint
        }
        Text {
            id: messageText
            objectName: "errorText"
            text: card.message
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: card.tint
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, card.availableWidth - 2 * card.horizontalPadding - 19)
        }
    }
}
