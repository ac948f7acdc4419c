#pragma once

#include <QColor>
#include <QObject>

namespace korvani {

// The window's colours: the tokens the views draw with and the editor state's status dot takes,
// and the dark palette of the standard controls and the desktop's file dialogs. The views reach
// them as the QML singleton `Theme`.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor bgTop READ bgTop CONSTANT)
    Q_PROPERTY(QColor bgBottom READ bgBottom CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLo READ accentLo CONSTANT)
    Q_PROPERTY(QColor stopHi READ stopHi CONSTANT)
    Q_PROPERTY(QColor stopLo READ stopLo CONSTANT)
    Q_PROPERTY(QColor successGreen READ successGreen CONSTANT)
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor paletteWindow READ paletteWindow CONSTANT)
    Q_PROPERTY(QColor paletteBase READ paletteBase CONSTANT)
    Q_PROPERTY(QColor paletteAlternateBase READ paletteAlternateBase CONSTANT)
    Q_PROPERTY(QColor paletteButton READ paletteButton CONSTANT)
    Q_PROPERTY(QColor paletteText READ paletteText CONSTANT)
    Q_PROPERTY(QColor palettePlaceholderText READ palettePlaceholderText CONSTANT)

public:
    using QObject::QObject;

    static QColor bgTop() { return rgb(0.04, 0.07, 0.17); }
    static QColor bgBottom() { return rgb(0.07, 0.12, 0.24); }
    static QColor accent() { return rgb(0.24, 0.60, 1.00); }
    static QColor accentLo() { return rgb(0.12, 0.42, 0.88); }
    static QColor stopHi() { return rgb(0.95, 0.34, 0.34); }
    static QColor stopLo() { return rgb(0.72, 0.16, 0.16); }
    static QColor successGreen() { return rgb(0.25, 0.85, 0.55); }
    static QColor cardFill() { return rgb(0.10, 0.16, 0.32); }

    // The palette; its highlight is the accent.
    static QColor paletteWindow() { return rgb(0.15, 0.17, 0.24); }
    static QColor paletteBase() { return rgb(0.11, 0.13, 0.18); }
    static QColor paletteAlternateBase() { return rgb(0.17, 0.20, 0.26); }
    static QColor paletteButton() { return rgb(0.20, 0.23, 0.30); }
    // Every text role: window text, text, button text, highlighted text.
    static QColor paletteText() { return Qt::white; }
    static QColor palettePlaceholderText() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.45f); }

private:
    static QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }
};

} // namespace korvani
