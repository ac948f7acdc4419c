// The preview picture as it is drawn in the editor window on a real display (Xvfb).
#include "EditorTestSupport.h"
#include "Fixtures.h"
#include "QuickTestSupport.h"

#include "media/playback/Player.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace korvani::test {
namespace {

// SMPTE bars, portrait, so the 1080 × 1920 frame shows all seven of the top row; a tone so
// the composition has its sound too. `matrix` is the colour matrix the file says it uses.
std::filesystem::path makeBars(const std::filesystem::path& file, const std::string& matrix)
{
    ffmpeg({"-f", "lavfi", "-i", "smptebars=size=360x640:rate=30:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=2", "-vf", "scale=out_color_matrix=" + matrix + ":out_range=tv,format=yuv420p",
            "-c:v", "libx264", "-preset", "ultrafast", "-colorspace", matrix == "bt709" ? "bt709" : "smpte170m",
            "-color_primaries", matrix == "bt709" ? "bt709" : "smpte170m", "-color_trc",
            matrix == "bt709" ? "bt709" : "smpte170m", "-color_range", "tv", "-c:a", "aac", "-shortest",
            file.string()});
    return file;
}

// The mean colour of a 7 × 7 block around a point given as fractions of `rect`.
QColor meanAround(const QImage& image, const QRectF& rect, double fx, double fy)
{
    const int cx = static_cast<int>(rect.x() + fx * rect.width());
    const int cy = static_cast<int>(rect.y() + fy * rect.height());
    int r = 0, g = 0, b = 0, n = 0;
    for (int y = cy - 3; y <= cy + 3; ++y) {
        for (int x = cx - 3; x <= cx + 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return QColor(r / n, g / n, b / n);
}

std::string text(const QColor& c)
{
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ")";
}

// The editor window over a real editor state, at its minimum size.
class PreviewPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = showEditorWindow(engine, editor.view.get());
        ASSERT_TRUE(window);
    }

    // Opens `video` with two words picked out of it, as a transcription would leave them.
    void openWithWords(const std::filesystem::path& video)
    {
        editor.open(video);
        ASSERT_TRUE(state().selectedURL().has_value());
        ContentViewProbe::setWords(state(), {{"one", 0.6, 1.1}, {"two", 1.1, 1.7}}, {0, 1});
    }

    QQuickItem* item(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    ContentView& state() { return *editor.view; }

    Editor editor;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

// The middle of each bar of the top row, as a fraction of the picture's width: ffmpeg's bars
// are 52 of the 360 pixels wide.
constexpr std::array<double, 7> barCentres{26 / 360.0,  78 / 360.0,  130 / 360.0, 182 / 360.0,
                                           234 / 360.0, 286 / 360.0, 338 / 360.0};
constexpr double barRow = 1 / 3.0;

TEST_F(PreviewPictureTest, BarsOnTheScreenHaveTheColoursOfTheExportedFile)
{
    for (const std::string matrix : {"bt709", "bt601"}) {
        SCOPED_TRACE(matrix);
        TempDir folder;
        openWithWords(makeBars(folder / "bars.mp4", matrix));
        state().preview();
        ASSERT_TRUE(spinUntil([&] { return !state().isBuildingPreview(); }, std::chrono::seconds(60)));
        Player* player = state().previewPlayer();
        ASSERT_TRUE(player && state().hasPreviewBundle());

        // Hold the preview on one frame, then look at the window.
        const MediaTime preroll = state().previewBundle()->prerollDuration;
        const MediaTime at = preroll + MediaTime(3, 10);
        player->pause();
        bool landed = false;
        player->seek(at, MediaTime::zero(), MediaTime::zero(), [&](bool) { landed = true; });
        ASSERT_TRUE(spinUntil([&] { return landed; }));
        ASSERT_TRUE(spinUntil([&] { return item("picturePlane")->property("shown").toBool(); }));
        settle(100);
        waitForFrame(window);
        const QImage screen = screenGrab(window);
        const QRectF area = sceneRect(item("previewArea"));

        editor.panels->destinations.push_back(folder / "clip.mp4");
        state().exportVideo();
        ASSERT_TRUE(spinUntil([&] { return !state().isExporting(); }, std::chrono::seconds(120)));
        ASSERT_FALSE(state().hasErrorMessage()) << state().errorMessageText().toStdString();
        // The file has no pre-roll, so its times are the preview's less the pre-roll.
        const auto framePng = folder / "frame.png";
        ffmpeg({"-ss", std::to_string((at - preroll).seconds()), "-i", (folder / "clip.mp4").string(), "-frames:v",
                "1", framePng.string()});
        const QImage exported(QString::fromStdString(framePng.string()));
        ASSERT_EQ(exported.size(), QSize(1080, 1920));

        for (size_t bar = 0; bar < barCentres.size(); ++bar) {
            const QColor shown = meanAround(screen, area, barCentres[bar], barRow);
            const QColor written = meanAround(exported, QRectF(0, 0, 1080, 1920), barCentres[bar], barRow);
            const int worst = std::max({std::abs(shown.red() - written.red()), std::abs(shown.green() - written.green()),
                                        std::abs(shown.blue() - written.blue())});
            EXPECT_LE(worst, 6) << "bar " << bar << ": screen " << text(shown) << ", file " << text(written);
        }
    }
}

// The moment the build hands the player to the card, before the player has drawn anything:
// the black frame with its spinner stays, where the card's background would show through.
TEST_F(PreviewPictureTest, TheBlackFrameStaysUnderThePlayerUntilItsFirstPicture)
{
    TempDir folder;
    openWithWords(makeBars(folder / "bars.mp4", "bt709"));
    auto* placeholder = item("previewPlaceholder");
    QImage beforeFirstPicture;
    bool sawPicture = true, placeholderShown = false, spinnerShown = false, building = false;
    auto connection = QObject::connect(&state(), &ContentView::previewPlayerChanged, window, [&] {
        if (!state().previewPlayer() || !beforeFirstPicture.isNull())
            return;
        auto* binding = item("playerView")->findChild<QObject*>("playerSinkBinding");
        sawPicture = binding->property("hasPicture").toBool();
        placeholderShown = placeholder->isVisible();
        auto* spinner = findItem(placeholder, "previewSpinner");
        spinnerShown = spinner && spinner->isVisible();
        building = state().isBuildingPreview();
        beforeFirstPicture = screenGrab(window);
    });
    state().preview();
    ASSERT_TRUE(spinUntil([&] { return !state().isBuildingPreview(); }, std::chrono::seconds(60)));
    QObject::disconnect(connection);
    ASSERT_FALSE(beforeFirstPicture.isNull()) << "the card was given a player";

    EXPECT_FALSE(sawPicture);
    EXPECT_TRUE(building);
    EXPECT_TRUE(placeholderShown) << "the black frame stays under the empty player";
    EXPECT_TRUE(spinnerShown);
    // Away from the spinner in the middle and from the caption near the bottom.
    const QRectF area = sceneRect(item("previewArea"));
    for (const auto& [fx, fy] : {std::pair{0.5, 0.15}, {0.2, 0.4}, {0.8, 0.6}}) {
        const QColor c = meanAround(beforeFirstPicture, area, fx, fy);
        EXPECT_LE(std::max({c.red(), c.green(), c.blue()}), 8) << "black, not the card: " << text(c);
    }

    // Once the player's picture is there, it shows in place of the black frame.
    EXPECT_TRUE(spinUntil([&] { return item("picturePlane")->property("shown").toBool(); }));
    waitForFrame(window);
    EXPECT_FALSE(placeholder->isVisible());
    const QImage playing = screenGrab(window);
    const QColor yellow = meanAround(playing, area, barCentres[1], barRow);
    EXPECT_GT(yellow.red(), 150) << text(yellow);
    EXPECT_GT(yellow.green(), 150) << text(yellow);
    EXPECT_LT(yellow.blue(), 60) << text(yellow);
}

// The picture's rounded corners show the card around it, also once the window has been made
// larger and the area has moved and grown; the picture fills the area inside them, made at the
// size it is shown at rather than at the frame's.
TEST_F(PreviewPictureTest, TheRoundedCornersShowTheCardWhereverTheAreaGoes)
{
    TempDir folder;
    openWithWords(makeBars(folder / "bars.mp4", "bt709"));
    state().preview();
    ASSERT_TRUE(spinUntil([&] { return !state().isBuildingPreview(); }, std::chrono::seconds(60)));
    state().previewPlayer()->pause();
    for (const QSize size : {QSize(1020, 820), QSize(1180, 880)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " × " + std::to_string(size.height()));
        window->resize(size);
        ASSERT_TRUE(spinUntil([&] { return window->size() == size; }));
        settle(300);
        ASSERT_TRUE(item("picturePlane")->property("shown").toBool());
        const QQuickItem* view = item("playerView");
        auto* sink = view->findChild<QObject*>("playerSinkBinding")->property("videoSink").value<QVideoSink*>();
        const auto madeAtViewSize = [&] {
            const QSize frame = sink->videoFrame().size();
            return std::abs(frame.width() - view->width()) <= 2 && std::abs(frame.height() - view->height()) <= 2;
        };
        EXPECT_TRUE(spinUntil(madeAtViewSize)) << "a frame of " << sink->videoFrame().width() << " × "
                                               << sink->videoFrame().height() << " for a view of " << view->width()
                                               << " × " << view->height();
        // The picture's window is drawn at its new size a frame or two after the frame reaches
        // the sink; until then the grown part shows its black background.
        const QRect area = sceneRect(item("previewArea")).toAlignedRect();
        QImage screen;
        spinUntil([&] {
            waitForFrame(window);
            screen = screenGrab(window);
            return meanAround(screen, area, barCentres[6], barRow).blue() > 150;
        }, std::chrono::seconds(10));
        const QColor card = screen.pixelColor(area.left() - 3, area.top() + 1);
        const std::array<QPoint, 4> corners{area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()};
        for (const QPoint corner : corners) {
            const QColor shown = screen.pixelColor(corner + QPoint(corner.x() == area.left() ? 1 : -1,
                                                                   corner.y() == area.top() ? 1 : -1));
            EXPECT_LE(std::abs(qGray(shown.rgb()) - qGray(card.rgb())), 6)
                << "corner " << corner.x() << "," << corner.y() << ": " << text(shown) << ", card " << text(card);
        }
        // The first bar (light grey) just inside the top-left corner's curve; the last (blue).
        const QColor inside = meanAround(screen, area, 12.0 / area.width(), 12.0 / area.height());
        EXPECT_GT(qGray(inside.rgb()), 150) << text(inside);
        const QColor blue = meanAround(screen, area, barCentres[6], barRow);
        EXPECT_GT(blue.blue(), 150) << text(blue);
        EXPECT_LT(blue.red(), 60) << text(blue);
    }
}

} // namespace
} // namespace korvani::test
