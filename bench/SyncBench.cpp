// Preview sync end to end, run by hand under Xvfb with a sound server (see README.md).
// A clip flashes white and beeps at the same instants. The preview plays it in the
// application's own player view, alone in a bare window; the window is read back from the X
// screen every few milliseconds and the sound device is heard on its monitor. For each flash the moment the
// picture turned white on the screen is set against the moment its beep left the device.
// Run without arguments it measures with the sound device, then runs itself again with no
// sound server, where the picture is set against the player's clock.

#include "Fixtures.h"
#include "ScreenFlashes.h"
#include "PlayerFixture.h"
#include "base/Format.h"
#include "base/ProcessEnd.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

using namespace korvani;
using namespace korvani::test;
using namespace korvani::bench;
using namespace std::chrono_literals;

namespace {


struct Spread {
    std::vector<double> values;  // milliseconds
    std::string text() const
    {
        if (values.empty())
            return "none measured";
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const auto ms = [](double x) { return formatDouble(std::round(x * 10) / 10); };
        return "median " + ms(v[v.size() / 2]) + " ms (" + ms(v.front()) + " to " + ms(v.back()) + ", " +
               std::to_string(v.size()) + " flashes)";
    }
};

int measure(bool withSound)
{
    TempDir dir;
    const double seconds = 13;
    const auto source = makeFlashes(dir / "flashes.mov", seconds);
    const Cut cut = makeCut(source, {{1.0, seconds - 0.5}});
    const double preroll = cut.preroll.seconds();  // source time s is composition time s − 1 + preroll

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The player view alone; bench_preview_window plays it in the editor window.
    component.setData(R"(
        import QtQuick
        import Korvani.Ui
        Rectangle {
            color: "black"
            PlayerView { objectName: "playerView"; anchors.fill: parent }
        })",
                      QUrl(QStringLiteral("qrc:/Korvani/Ui/SyncBench.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        return 1;
    }
    QQuickWindow window;
    window.resize(270, 480);
    auto* root = qobject_cast<QQuickItem*>(object.get());
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    window.show();
    spinUntil([&] { return window.isExposed(); }, 5s);

    Monitor monitor;
    if (withSound && !monitor.start()) {
        std::fprintf(stderr, "no monitor of the sound device to listen on (start the sound server first)\n");
        return 1;
    }

    Player player(itemOf(cut));
    root->findChild<QQuickItem*>("playerView")->setProperty("player", QVariant::fromValue<QObject*>(&player));
    spinUntil([&] { return player.currentItem()->status() != PlayerItem::Status::unknown; });
    bool done = false;
    player.seek(cut.preroll, MediaTime::zero(), MediaTime::zero(), [&](bool) { done = true; });
    spinUntil([&] { return done; }, 10s);
    done = false;
    player.preroll(1.0, [&](bool) { done = true; });
    spinUntil([&] { return done; }, 10s);

    std::vector<Sample> samples;
    std::vector<ClockSample> clock;
    QScreen* screen = window.screen();
    const QPoint middle(window.width() / 2 - 4, window.height() / 2 - 4);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double before = secondsSinceStart();
        const QImage image = screen->grabWindow(window.winId(), middle.x(), middle.y(), 8, 8).toImage();
        const double at = (before + secondsSinceStart()) / 2;
        samples.push_back({at, brightness(image)});
        clock.push_back({at, player.currentTime().seconds()});
    });
    poll.start();
    player.play();
    spinUntil([&] { return player.currentTime().seconds() >= cut.composition->duration().seconds() - 0.3; }, 30s);
    poll.stop();
    player.pause();
    monitor.stop();

    const std::vector<double> shown = onsetsOf(samples);
    const std::vector<double> heard = monitor.onsets();
    Spread pictureToSound, pictureToClock, soundToClock;
    // The first flash comes half a second after the start of playback.
    for (int k = 1; k < int(seconds) - 1; ++k) {
        const std::optional<double> due = clockReached(clock, k + 0.5 - 1.0 + preroll);
        if (!due)
            continue;
        const auto onScreen = nearest(shown, *due, 0.5);
        const auto onDevice = nearest(heard, *due, 0.5);
        if (onScreen)
            pictureToClock.values.push_back((*onScreen - *due) * 1000);
        if (onDevice)
            soundToClock.values.push_back((*onDevice - *due) * 1000);
        if (onScreen && onDevice)
            pictureToSound.values.push_back((*onScreen - *onDevice) * 1000);
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < samples.size(); ++i)
        intervals.push_back((samples[i].at - samples[i - 1].at) * 1000);
    std::sort(intervals.begin(), intervals.end());
    const std::string poll95 = intervals.empty() ? "?" : formatDouble(std::round(intervals[intervals.size() * 95 / 100] * 10) / 10);

    if (withSound) {
        std::printf("sync    with a sound device (%s): picture after sound %s\n",
                    player.isClockedByAudio() ? "audio clock" : "the device failed: system clock",
                    pictureToSound.text().c_str());
        std::printf("        picture after the clock %s; sound after the clock %s\n", pictureToClock.text().c_str(),
                    soundToClock.text().c_str());
    } else {
        std::printf("sync    without a sound device (system clock): picture after the clock %s\n",
                    pictureToClock.text().c_str());
    }
    std::printf("        screen read every %s ms or sooner (95 %%)\n", poll95.c_str());
    std::fflush(stdout);
    return 0;
}

int run(int argc, char** argv)
{
    const bool silent = argc > 1 && std::string(argv[1]) == "--silent";
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run\n");
        return 1;
    }
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const int result = measure(!silent);
    if (silent || result != 0)
        return result;
    // Qt finds its sound devices once per process: the silent run is a process of its own.
    QProcess again;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", "unix:/nonexistent/korvani-no-sound");
    again.setProcessEnvironment(environment);
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(QCoreApplication::applicationFilePath(), {"--silent"});
    again.waitForFinished(120000);
    return again.exitCode();
}

} // namespace

// Ends as the program does, without the exit handlers where Qt's sound teardown can abort.
int main(int argc, char** argv)
{
    endProcess(run(argc, argv));
}
