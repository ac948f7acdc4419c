/*
 * Passes PostScript names from QML to FontFace::named(), so the font drawn and the names reported
 * come from the same lookup.
 */
#include "CaptionFont.h"

#include "media/render/FontFace.h"

namespace korvani {

QFont CaptionFont::font(const QString& postscriptName, qreal pixelSize) const
{
    return FontFace::named(postscriptName.toStdString()).font(pixelSize);
}

QVariantMap CaptionFont::face(const QString& postscriptName) const
{
    const FontFace face = FontFace::named(postscriptName.toStdString());
    return {{QStringLiteral("family"), face.family}, {QStringLiteral("postscript"), face.postscriptName}};
}

} // namespace korvani
