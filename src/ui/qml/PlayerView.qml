import QtQuick
import QtMultimedia
import Korvani.Ui

// The preview player's frames, fitted into the view, with no controls of its own. Until the
// player has handed over its first picture the view is empty (`hasPicture` false).
Item {
    id: view
    property QtObject player
    readonly property bool hasPicture: binding.hasPicture
    // Each new picture handed to the view.
    signal pictureShown()

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    Connections {
        target: output.videoSink
        function onVideoFrameChanged() { view.pictureShown() }
    }
    PlayerSinkBinding {
        id: binding
        objectName: "playerSinkBinding"
        player: view.player
        videoSink: output.videoSink
        window: view.Window.window
        // Pictures are made at the size they are seen at: a full frame would be made, handed
        // over and uploaded only to be shrunk on the screen.
        outputSize: Qt.size(Math.round(view.width * Screen.devicePixelRatio),
                            Math.round(view.height * Screen.devicePixelRatio))
    }
}
