import QtQuick
import Qt5Compat.GraphicalEffects
import Korvani.Ui

// The caption of the player's time over the picture: the export's caption box scaled by the
// area's height over 1920, the text centred on the box's centre.
Item {
    id: overlay
    objectName: "captionOverlay"
    // The style the preview was built with, the caption to show and whether a new one pops in.
    property var style
    property string captionText
    property bool popOnEntry
    readonly property real scaleFactor: height / 1920
    readonly property real fontSize: style.fontSize * scaleFactor
    readonly property real margin: 72 * scaleFactor
    readonly property real blockHeight: 4 * fontSize
    readonly property real centreY: margin + style.verticalPosition * ((height - 2 * margin) - blockHeight) + blockHeight / 2

    // A new text is a new caption: it pops in from 0.78 when the current style asks for it;
    // the caption it replaces goes at once.
    onCaptionTextChanged: {
        pop.stop()
        if (captionText !== "" && popOnEntry) {
            caption.scale = 0.78
            pop.start()
        } else {
            caption.scale = 1
        }
    }

    Text {
        id: caption
        objectName: "captionText"
        visible: overlay.captionText !== ""
        text: overlay.captionText
        textFormat: Text.PlainText
        width: 0.86 * overlay.width
        x: (overlay.width - width) / 2
        y: overlay.centreY - height / 2
        font: CaptionFont.font(overlay.style.fontPostscriptName, overlay.fontSize)
        color: Qt.rgba(overlay.style.textColorR, overlay.style.textColorG, overlay.style.textColorB, 1)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        layer.enabled: overlay.style.hasShadow
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, 0.85)
            radius: 6
            samples: 13
            horizontalOffset: 0
            verticalOffset: 2
        }
    }
    Spring {
        id: pop
        target: caption
        property: "scale"
        from: 0.78
        to: 1
        response: 0.35
        dampingFraction: 0.45
    }
}
