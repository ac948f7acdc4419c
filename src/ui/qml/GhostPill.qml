PillButtonBody {
    fillStart: Qt.rgba(1, 1, 1, 0.11)
}
