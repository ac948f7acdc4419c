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
    // Over a playing picture (`stepsWithPictures`) the pop is no animation of the window's: the
    // spring's place is worked out as each new picture is shown (`pictureShown()`), so the pop
    // adds no drawing of its own to the picture's; with no picture for a while it moves on by
    // itself, ten times a second.
    property bool stepsWithPictures: false
    property double poppedAt: 0  // Date.now() when the popping caption came; 0 for none
    function pictureShown() {
        stepPop()
        unstepped.stepped = true
    }
    function stepPop() {
        if (poppedAt === 0)
            return
        const t = (Date.now() - poppedAt) / 1000
        const w0 = 2 * Math.PI / pop.response
        const z = pop.dampingFraction
        const wd = w0 * Math.sqrt(1 - z * z)
        const decay = 0.22 * Math.exp(-z * w0 * t)
        if (decay < 0.001) {
            caption.scale = 1
            poppedAt = 0
            return
        }
        caption.scale = 1 - decay * (Math.cos(wd * t) + z * w0 / wd * Math.sin(wd * t))
    }
    readonly property real fontSize: style.fontSize * height / CaptionBox.frameHeight
    readonly property rect box: CaptionBox.inArea(style.fontSize, style.verticalPosition, width, height)

    // A new text is a new caption: it pops in from 0.78 when the current style asks for it;
    // the caption it replaces goes at once.
    onCaptionTextChanged: {
        pop.stop()
        poppedAt = 0
        const pops = captionText !== "" && popOnEntry
        caption.scale = pops ? 0.78 : 1
        if (pops && stepsWithPictures)
            poppedAt = Date.now()
        else if (pops)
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
        target: caption
        property: "scale"
        from: 0.78
        to: 1
        response: 0.35
        dampingFraction: 0.45
    }
    Timer {
        id: unstepped
        property bool stepped: false
        interval: 100
        repeat: true
        running: overlay.poppedAt !== 0
        onTriggered: {
            if (!stepped)
                overlay.stepPop()
            stepped = false
        }
    }
}
