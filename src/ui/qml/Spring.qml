import QtQuick

// A spring given by its response (about one oscillation, in seconds) and damping fraction,
// turned into the stiffness and damping that SpringAnimation applies once per 16 ms step.
SpringAnimation {
    property real response: 0.5
    property real dampingFraction: 0.825
    readonly property real step: 0.016

    spring: Math.pow(2 * Math.PI / response, 2) * step
    damping: 4 * Math.PI * dampingFraction / response * step
    epsilon: 0.001
}
