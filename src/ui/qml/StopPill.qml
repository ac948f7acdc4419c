import Korvani.Ui

PillButtonBody {
    fillStart: Theme.stopHi
    fillEnd: Theme.stopLo
}
