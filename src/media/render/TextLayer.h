#pragma once

#include "media/render/Layer.h"

#include <QColor>
#include <QString>

#include <string>

namespace korvani {

enum class TextAlignment { natural, center };

// A layer that draws a plain string: lines laid out from the top of its bounds, clipped to
// them, optionally wrapped at its width, with an optional blurred shadow of its drawing.
class TextLayer : public Layer {
public:
    QString string;
    std::string font = "Helvetica";  // PostScript name, resolved through FontFace
    double fontSize = 36;            // in layer units
    QColor foregroundColor = Qt::white;
    TextAlignment alignmentMode = TextAlignment::natural;
    bool isWrapped = false;
    // Pixels of the drawing per layer unit; the drawing is scaled with the rest of the tree.
    double contentsScale = 1;

    QColor shadowColor = Qt::black;
    float shadowOpacity = 0;  // 0: no shadow
    double shadowRadius = 3;  // blur radius
    // In the tree's unflipped space (y up), whatever flips lie above: (0, −2) falls 2 units
    // below the text on the picture.
    Size shadowOffset{0, -3};
};

} // namespace korvani
