import QtQuick
import QtQuick.Templates as T
import Korvani.Ui

// The pill-shaped button of the file and export cards; the four styles differ only in the fill.
// A flat fill is startColor alone (endColor left equal to it).
T.Button {
    id: control
    property color fillStart
    property color fillEnd: fillStart
    // Follows only the press, so that enabling or disabling is not animated.
    property real pressOpacity: pressed ? 0.78 : 1.0

    leftPadding: 18
    rightPadding: 18
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    opacity: enabled ? pressOpacity : 0.32
    scale: pressed ? 0.96 : 1.0
    Behavior on pressOpacity { Spring { response: 0.18; dampingFraction: 0.75 } }
    Behavior on scale { Spring { response: 0.18; dampingFraction: 0.75 } }

    contentItem: Text {
        text: control.text
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: GradientFill {
        radius: 10
        startColor: control.fillStart
        endColor: control.fillEnd
    }
}
