PillButtonBody {
    fillStart: Theme.accent
    fillEnd: Theme.accentLo
}
