#include "media/FontFace.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <filesystem>
#include <sstream>
#include <thread>

using namespace korvani;
using namespace korvani::test;

namespace {

struct Listed {
    std::string postscript, family, style, file;
};

// Installed faces as the fontconfig command line lists them.
std::vector<Listed> installedFaces()
{
    std::string out;
    EXPECT_EQ(run({"fc-list", "--format", "%{postscriptname}|%{family[0]}|%{style[0]}|%{file}\\n"}, &out), 0);
    std::vector<Listed> faces;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const QStringList parts = QString::fromStdString(line).split('|');
        if (parts.size() == 4 && !parts[0].isEmpty())
            faces.push_back({parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString(), parts[3].toStdString()});
    }
    return faces;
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

TEST(FontFace, InstalledPostscriptNamesResolveToThatFace)
{
    const auto faces = installedFaces();
    ASSERT_GT(faces.size(), 3u);
    // Names are unique per face in the set; take a spread of them.
    for (size_t i = 0; i < faces.size(); i += faces.size() / 6) {
        const auto& want = faces[i];
        SCOPED_TRACE(want.postscript);
        const FontFace face = FontFace::named(want.postscript);
        EXPECT_EQ(face.postscriptName.toStdString(), want.postscript);
        EXPECT_EQ(face.family.toStdString(), want.family);
        EXPECT_EQ(face.styleName.toStdString(), want.style);
        EXPECT_EQ(face.file.toStdString(), want.file);
        // Qt draws with the same face.
        const QFontInfo info(face.font(30));
        EXPECT_EQ(info.family(), face.family);
        EXPECT_EQ(info.styleName(), face.styleName);
    }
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
        const FontFace again = FontFace::named("HelveticaNeue-Bold");
        workerFamily = QFontInfo(again.font(48)).family();
        onWorker = drawn(again);
    });
    worker.join();
    EXPECT_EQ(workerFamily, face.family);
    EXPECT_EQ(onWorker, onMain);
    int opaque = 0;
    for (int y = 0; y < onMain.height(); ++y)
        for (int x = 0; x < onMain.width(); ++x)
            opaque += qAlpha(onMain.pixel(x, y)) == 255;
    EXPECT_GT(opaque, 500);
}
