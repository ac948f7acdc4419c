// The whole job as a person does it, in the editor window on a real display (Xvfb).
#include "EditorTestSupport.h"
#include "Fixtures.h"
#include "QuickTestSupport.h"

#include "media/playback/Player.h"
#include "ui/UiSetup.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace korvani::test {
namespace {

// Pixels of a frame that are close to white, within rows [top, bottom).
int whitePixels(const QImage& frame, int top, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            if (c.red() > 225 && c.green() > 225 && c.blue() > 225)
                ++count;
        }
    }
    return count;
}

TEST(WholeJob, FromChoosingTheVideoToTheExportedFile)
{
    QSettings().remove("subtitleSettings_v1");
    TempDir folder;
    const auto video = makeSpokenVideo(folder / "talk.mp4", 10);
    const auto output = folder / "clip.mp4";

    quickEngine();
    Editor editor;
    ContentView& state = *editor.view;
    QQmlApplicationEngine engine;
    ASSERT_TRUE(ui::loadRootView(engine, &state));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->resize(1020, 820);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto item = [&](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };
    auto clickOn = [&](const char* name) { click(window, sceneRect(item(name)).center()); };

    editor.panels->videos.push_back(video);
    clickOn("loadVideoButton");
    item("languageMenu")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_EQ(state.selectedLanguageId(), "en-US");
    clickOn("transcribeButton");
    ASSERT_TRUE(spinUntil([&] { return !state.isProcessing(); }, std::chrono::seconds(120)));
    const int count = static_cast<int>(state.segments().size());
    ASSERT_GE(count, 6) << state.errorMessageText().toStdString();
    settle(100);

    clickOn("wordToken1");
    clickOn("wordToken3");
    ASSERT_EQ(static_cast<int>(state.selectedWordIndices().size()), count - 2);
    const double kept = state.selectedDuration();

    clickOn("previewButton");
    ASSERT_TRUE(spinUntil([&] { return state.previewPlayer() && state.hasPreviewBundle() && !state.isBuildingPreview(); },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(spinUntil([&] { return state.previewPlayer()->rate() == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(findItem(window->contentItem(), "playerView"));

    // The overlay shows the caption of the player's time (the timer samples it every 0.05 s).
    auto* caption = item("captionText");
    ASSERT_TRUE(spinUntil([&] { return caption->isVisible(); }, std::chrono::seconds(10)));
    const auto entries = state.previewBundle()->subtitleEntries;
    const double preroll = state.previewBundle()->prerollDuration.seconds();
    auto captionAt = [&](double t) {
        for (const auto& entry : entries) {
            if (entry.start <= t && t < entry.end)
                return QString::fromStdString(entry.text);
        }
        return QString();
    };
    int matched = 0;
    for (int i = 0; i < 20; ++i) {
        const double t = state.previewPlayer()->currentTime().seconds();
        const QString shown = caption->isVisible() ? caption->property("text").toString() : QString();
        if (shown == captionAt(t) || shown == captionAt(t - 0.06))
            ++matched;
        settle(37);
    }
    EXPECT_GE(matched, 18) << "the overlay follows the player's time";

    // While the preview plays the caption timer keeps its pace and the style card answers.
    std::vector<qint64> ticks;
    QElapsedTimer clock;
    clock.start();
    auto tickConnection = QObject::connect(state.subtitleTimer(), &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    settle(2000);
    QObject::disconnect(tickConnection);
    ASSERT_GE(ticks.size(), 10u);
    qint64 longest = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    const double mean = double(ticks.back() - ticks.front()) / double(ticks.size() - 1);
    clock.restart();
    clickOn("popSwitch");
    const qint64 styleAnswer = clock.elapsed();
    EXPECT_FALSE(state.subtitleSettings().hasPopAnimation);
    std::cout << "caption timer during playback: mean " << mean << " ms, longest " << longest
              << " ms; style switch answered in " << styleAnswer << " ms" << std::endl;
    // Loose bounds: the machine is shared. Nothing may stall the window for a second.
    EXPECT_LT(mean, 250);
    EXPECT_LT(longest, 1000);
    EXPECT_LT(styleAnswer, 1000);
    clickOn("popSwitch");

    // A picture of the window with the preview playing and its caption.
    if (const QByteArray shots = qgetenv("KORVANI_SCREENSHOTS"); !shots.isEmpty())
        screenGrab(window).save(QString::fromLocal8Bit(shots) + "/window-preview-playing.png");

    editor.panels->destinations.push_back(output);
    clickOn("exportButton");
    ASSERT_TRUE(state.isExporting());
    ASSERT_TRUE(spinUntil([&] { return !state.isExporting(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(state.hasErrorMessage()) << state.errorMessageText().toStdString();
    EXPECT_EQ(item("percentText")->property("text").toString(), "100%");

    EXPECT_EQ(probe(output, "stream=width", "v:0"), "1080");
    EXPECT_EQ(probe(output, "stream=height", "v:0"), "1920");
    EXPECT_NEAR(std::stod(probe(output, "format=duration")), kept, 0.15);

    // A frame in the middle of the first caption carries white text in the caption band.
    // The file has no pre-roll, so its times are the preview's less the pre-roll.
    const auto& first = entries.front();
    const auto frameFile = folder / "frame.png";
    const double exportedTime = std::max(0.0, (first.start + first.end) / 2 - preroll);
    ffmpeg({"-ss", std::to_string(exportedTime), "-i", output.string(), "-frames:v", "1", frameFile.string()});
    const QImage frame(QString::fromStdString(frameFile.string()));
    ASSERT_EQ(frame.size(), QSize(1080, 1920));
    const int band = whitePixels(frame, 1300, 1700);
    const int above = whitePixels(frame, 300, 700);
    EXPECT_GT(band, 500) << "caption text burned into the picture";
    EXPECT_LT(above, band / 5);
}

} // namespace
} // namespace korvani::test
