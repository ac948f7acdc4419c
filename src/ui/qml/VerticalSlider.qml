import QtQuick
import QtQuick.Controls

// A vertical slider over 0…1 with the minimum at the bottom. `value` follows the caller's
// model; `moved` reports every position while the knob is dragged. A model value within 1e-6
// of the knob is not pushed back, so a value the slider has just written does not fight the drag.
Item {
    id: root
    property real value: 0
    signal moved(real value)

    implicitWidth: 20
    implicitHeight: 100

    function sync() {
        if (Math.abs(control.value - root.value) > 0.000001)
            control.value = root.value
    }
    onValueChanged: sync()
    Component.onCompleted: sync()

    Slider {
        id: control
        objectName: "control"
        anchors.fill: parent
        orientation: Qt.Vertical
        from: 0
        to: 1
        live: true
        onMoved: root.moved(control.value)
    }
}
