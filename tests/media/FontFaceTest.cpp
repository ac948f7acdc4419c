/*
 * Checks that FontFace turns a PostScript name into the face that is really drawn, with
 * fontconfig's own listing as the reference. Installed faces are looked up by name, then compared
 * by their names and, where the file allows it, by glyph outlines. Names that aren't installed
 * must still lead to a usable sans face of the implied weight and slant. The last test draws the
 * same text on two threads and compares the images. The results depend on the machine's fonts:
 * fc-list has to run, and the two faces asked for by name have to be installed.
 */
#include "media/render/FontFace.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringList>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace korvani;
using namespace korvani::test;

namespace {

struct Listed {
    std::string postscript, family, style, file, foundry;
    bool whole;  // a scalable face that is its file's first, not an instance of a variable font
};

// Installed faces as the fontconfig command line lists them.
std::vector<Listed> installedFaces()
{
    std::string out;
    // Eight fields parted by bars, one face a line; [0] takes the first of several family or style
    // names. A failed run is reported with EXPECT because ASSERT can't be used in a function that
    // returns a value.
    EXPECT_EQ(run({"fc-list", "--format",
                   "%{postscriptname}|%{family[0]}|%{style[0]}|%{file}|%{foundry}|%{index}|%{variable}|%{scalable}\\n"},
                  &out),
              0);
    std::vector<Listed> faces;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const QStringList parts = QString::fromStdString(line).split('|');
        // Lines without exactly eight fields, or without a PostScript name, are left out. A line
        // ending in "|0|False|True" is a whole face; with index 1, or True for variable, it is
        // not.
        if (parts.size() == 8 && !parts[0].isEmpty())
            faces.push_back({parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString(),
                             parts[3].toStdString(), parts[4].toStdString(),
                             parts[5] == "0" && parts[6] != "True" && parts[7] == "True"});
    }
    return faces;
}

// Whether Qt draws `font` with the outlines of the first face in `file`.
bool drawsTheFaceIn(const QFont& font, const std::string& file)
{
    const QRawFont drawn = QRawFont::fromFont(font);
    // The font needs its size set in pixels, since pixelSize() gives -1 for one set in points.
    // Both faces are loaded at that one size so that their outlines can be compared.
    const QRawFont inFile(QString::fromStdString(file), font.pixelSize());
    if (!drawn.isValid() || !inFile.isValid())
        return false;
    const QString sample = QStringLiteral("Korvani ÅÉ gq 0123");
    const auto glyphs = drawn.glyphIndexesForString(sample);
    // Glyph indexes have to agree first, because the loop below uses one index to fetch the
    // outline from both fonts.
    if (glyphs != inFile.glyphIndexesForString(sample))
        return false;
    for (const quint32 glyph : glyphs)
        if (drawn.pathForGlyph(glyph) != inFile.pathForGlyph(glyph))
            return false;
    return true;
}

QImage drawn(const FontFace& face)
{
    QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(face.font(48));
    painter.setPen(Qt::white);
    painter.drawText(QPointF(4, 60), QStringLiteral("Korvani ÅÉ"));
    return image;
}

} // namespace

// Whatever else is installed, and however many foundries make a family, the face drawn is the
// face the PostScript name names.
TEST(FontFace, InstalledPostscriptNamesDrawThatFace)
{
    const auto faces = installedFaces();
    // Stops here when the list is nearly empty, as the loop below would then check next to
    // nothing.
    ASSERT_GT(faces.size(), 3u);
    std::map<std::string, std::set<std::string>> foundries;
    for (const auto& face : faces)
        foundries[face.family].insert(face.foundry);
    std::set<std::string> checked;
    for (size_t i = 0; i < faces.size(); ++i) {
        // The first listing of a PostScript name is the one checked; later ones are skipped. A
        // family with two foundries has every name checked, while the others are taken only at
        // positions 0, 8, 16 and so on.
        const auto& want = faces[i];
        // Every face of a family that several foundries make, and a spread of the others.
        if (checked.contains(want.postscript) || (foundries[want.family].size() < 2 && i % 8 != 0))
            continue;
        checked.insert(want.postscript);
        SCOPED_TRACE(want.postscript);
        const FontFace face = FontFace::named(want.postscript);
        EXPECT_EQ(face.postscriptName.toStdString(), want.postscript);
        EXPECT_EQ(face.family.toStdString(), want.family);
        const QFont font = face.font(30);
        // QFontInfo tells which font Qt really settled on, so a silent substitution shows up here
        // even if the FontFace fields look right.
        EXPECT_EQ(QFontInfo(font).styleName().toStdString(), face.styleName.toStdString());
        // Only whole faces, because drawsTheFaceIn() opens the first face of a file; a later face
        // of a collection or a variable instance would be held against the wrong outlines.
        if (want.whole) {
            EXPECT_TRUE(drawsTheFaceIn(font, face.file.toStdString())) << face.file.toStdString();
        }
    }
    // The set-up installs families that two foundries make.
    EXPECT_TRUE(checked.contains("URWBookman-Light"));
    EXPECT_TRUE(checked.contains("NimbusSans-Bold"));
}

TEST(FontFace, MissingNamesFallBackToTheImpliedFamilyAndStyle)
{
    struct Case {
        const char* name;
        bool bold;
        bool italic;
    };
    for (const auto& c : {Case{"HelveticaNeue-Bold", true, false}, Case{"HelveticaNeue-LightItalic", false, true},
                          Case{"Korvani-Nowhere-Black", true, false}, Case{"", false, false}, Case{"%%%", false, false}}) {
        SCOPED_TRACE(c.name);
        const FontFace face = FontFace::named(c.name);
        EXPECT_FALSE(face.family.isEmpty());
        EXPECT_TRUE(std::filesystem::exists(face.file.toStdString()));
        // DemiBold and heavier all count as bold, so a Black name may be answered with a Bold
        // face.
        EXPECT_EQ(face.weight >= QFont::DemiBold, c.bold) << face.weight;
        EXPECT_EQ(face.italic, c.italic);
        // A sans face, as the implied families are.
        EXPECT_FALSE(face.family.contains("Serif") || face.family.contains("Mono")) << face.family.toStdString();
    }
}

TEST(FontFace, DrawsTheSameOnAWorkerThread)
{
    const FontFace face = FontFace::named("HelveticaNeue-Bold");
    const QImage onMain = drawn(face);
    QImage onWorker;
    QString workerFamily;
    std::thread worker([&] {
        // Looked up afresh, so that finding the face runs on the worker as well as drawing it.
        const FontFace again = FontFace::named("HelveticaNeue-Bold");
        workerFamily = QFontInfo(again.font(48)).family();
        onWorker = drawn(again);
    });
    // The join comes before the worker's results are read; they are shared without a lock.
    worker.join();
    EXPECT_EQ(workerFamily, QFontInfo(face.font(48)).family());
    EXPECT_EQ(onWorker, onMain);
    // Two blank images would be equal too, so the text has to leave more than 500 fully opaque
    // pixels of the 32000.
    int opaque = 0;
    for (int y = 0; y < onMain.height(); ++y)
        for (int x = 0; x < onMain.width(); ++x)
            opaque += qAlpha(onMain.pixel(x, y)) == 255;
    EXPECT_GT(opaque, 500);
}
