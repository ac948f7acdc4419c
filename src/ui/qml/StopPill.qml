PillButtonBody {
    fillStart: Theme.stopHi
    fillEnd: Theme.stopLo
}
