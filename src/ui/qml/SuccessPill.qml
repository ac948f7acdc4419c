PillButtonBody {
    fillStart: Qt.rgba(0.18, 0.75, 0.45, 1)
    fillEnd: Qt.rgba(0.10, 0.55, 0.30, 1)
}
