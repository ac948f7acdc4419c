pragma Singleton
import QtQuick

// The window's colour tokens.
QtObject {
    readonly property color bgTop: Qt.rgba(0.04, 0.07, 0.17, 1)
    readonly property color bgBottom: Qt.rgba(0.07, 0.12, 0.24, 1)
    readonly property color accent: Qt.rgba(0.24, 0.60, 1.00, 1)
    readonly property color accentLo: Qt.rgba(0.12, 0.42, 0.88, 1)
    readonly property color stopHi: Qt.rgba(0.95, 0.34, 0.34, 1)
    readonly property color stopLo: Qt.rgba(0.72, 0.16, 0.16, 1)
    readonly property color successGreen: Qt.rgba(0.25, 0.85, 0.55, 1)
    readonly property color cardFill: Qt.rgba(0.10, 0.16, 0.32, 1)
}
