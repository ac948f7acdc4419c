import QtQuick
import QtMultimedia
import Korvani.Ui

// The preview player's frames, fitted into the view, with no controls of its own.
Item {
    id: view
    property QtObject player

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    PlayerSinkBinding {
        objectName: "playerSinkBinding"
        player: view.player
        videoSink: output.videoSink
    }
}
