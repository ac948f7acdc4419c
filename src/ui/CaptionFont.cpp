#include "CaptionFont.h"

#include "media/FontFace.h"

namespace korvani {

QFont CaptionFont::font(const QString& postscriptName, qreal pixelSize) const
{
    return FontFace::named(postscriptName.toStdString()).font(pixelSize);
}

} // namespace korvani
