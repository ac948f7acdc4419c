import Korvani.Ui

PillButtonBody {
    fillStart: Theme.accent
    fillEnd: Theme.accentLo
}
