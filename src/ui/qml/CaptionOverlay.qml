import QtQuick
import Qt5Compat.GraphicalEffects
import Korvani.Ui

// The caption of the player's time over the picture: the export's caption box scaled to the
// area (font size and margins by its height over the frame's), the text centred on the box's centre.
Item {
    id: overlay
    objectName: "captionOverlay"
    // The style the preview was built with, the caption to show and whether a new one pops in.
    property var style
    property string captionText
    property bool popOnEntry
    // Over a playing picture the pop moves on only as each new picture is shown
    // (`pictureShown()`), so it adds no drawing of its own to the picture's; a pop that gets no
    // picture for a while moves on by itself.
    property bool stepsWithPictures: false
    function pictureShown() {
        ++unstepped.pictures
        caption.scale = sprung
    }
    property real sprung: 1
    onSprungChanged: if (!stepsWithPictures) caption.scale = sprung
    readonly property real fontSize: style.fontSize * height / CaptionBox.frameHeight
    readonly property rect box: CaptionBox.inArea(style.fontSize, style.verticalPosition, width, height)

    // A new text is a new caption: it pops in from 0.78 when the current style asks for it;
    // the caption it replaces goes at once.
    onCaptionTextChanged: {
        pop.stop()
        sprung = captionText !== "" && popOnEntry ? 0.78 : 1
        caption.scale = sprung
        if (sprung < 1)
            pop.start()
    }

    Text {
        id: caption
        objectName: "captionText"
        visible: overlay.captionText !== ""
        text: overlay.captionText
        textFormat: Text.PlainText
        width: overlay.box.width
        x: overlay.box.x
        y: overlay.box.y + overlay.box.height / 2 - height / 2
        font: CaptionFont.font(overlay.style.fontPostscriptName, overlay.fontSize)
        color: Qt.rgba(overlay.style.textColorR, overlay.style.textColorG, overlay.style.textColorB, 1)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        layer.enabled: overlay.style.hasShadow
        // Drawn once for each caption: the picture moving under it does not make it again.
        layer.effect: DropShadow {
            cached: true
            color: Qt.rgba(0, 0, 0, 0.85)
            radius: 6
            samples: 13
            horizontalOffset: 0
            verticalOffset: 2
        }
    }
    Spring {
        id: pop
        target: overlay
        property: "sprung"
        from: 0.78
        to: 1
        response: 0.35
        dampingFraction: 0.45
        onRunningChanged: if (!running) caption.scale = overlay.sprung
    }
    Timer {
        id: unstepped
        property int pictures: 0
        property int seen: -1
        interval: 100
        repeat: true
        running: pop.running && overlay.stepsWithPictures
        onTriggered: {
            if (pictures === seen)
                caption.scale = overlay.sprung
            seen = pictures
        }
    }
}
