#pragma once

#include <QFont>
#include <QString>

#include <string>

namespace korvani {

// An installed font face, found from a PostScript name through fontconfig.
struct FontFace {
    QString family;
    QString qtFamily;  // the family as Qt names it, with its foundry where other foundries share it
    QString styleName;
    QString postscriptName;  // of the face found, which may differ from the one asked for
    QString file;
    int weight = QFont::Normal;  // OpenType weight class, as QFont::Weight
    bool italic = false;

    // The installed face with that PostScript name; when none is installed, fontconfig's best
    // match for the family and style the name implies ("HelveticaNeue-Bold": a bold face of
    // "Helvetica Neue", else of "Helvetica", else the default sans). Any thread; cached.
    static FontFace named(const std::string& postscriptName);

    // A font drawing this face at `pixelSize`, rounded to whole pixels within 1…65535; glyphs
    // missing from it fall back to other installed fonts. Make it on the thread that draws with it.
    QFont font(double pixelSize) const;
};

} // namespace korvani
