import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "mainWindow"
    title: "Korvani"
    width: 1180
    height: 860
    minimumWidth: 1020
    minimumHeight: 820
    visible: true
    color: Qt.rgba(0.04, 0.07, 0.17, 1)
}
