// The preview as a user watches it, run by hand under Xvfb with a sound server (see README.md).
// A 1080p30 clip of speech flashes white for three frames and beeps (1 kHz) at the same
// instants every two seconds. The editor window is opened at its own size, the clip is
// transcribed and its preview built through the editor, and while the preview loops:
// - the process's processor time over 10 s, from /proc, with the busiest threads;
// - each flash's onset in the window on the X screen against its beep's onset on the sound
//   device's monitor, and how many of the flashes handed to the view reached the screen;
// - at each loop point, the longest silence leaving the device and the longest time the
//   view went without a new picture.
// `--grab FILE` holds the preview on a captioned picture and saves the screen.
// `--play SECONDS` only plays, printing where the picture is on the screen, for an outside
// capture beside another player (side_by_side.sh); `--keep FOLDER` measures as without it and
// leaves the clip and the exported cut there, for that player to play.

#include "CutFixture.h"
#include "Fixtures.h"
#include "ScreenFlashes.h"
#include "PlayerFixture.h"
#include "base/Format.h"
#include "base/ProcessEnd.h"
#include "media/playback/Player.h"
#include "ui/UiSetup.h"
#include "workflow/ContentView.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

using namespace korvani;
using namespace korvani::test;
using namespace korvani::bench;
using namespace std::chrono_literals;

namespace {

constexpr double clipSeconds = 24;

// The X screen read on a connection of its own. Read every 2 ms through Qt's connection, tens of
// thousands of requests go by unseen by its Xlib side (which the GL driver's swaps use), whose
// 16-bit sequence numbers then wrap: "Xlib: sequence lost", and at times a crash.
class ScreenReader {
public:
    ScreenReader() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~ScreenReader() { xcb_disconnect(connection_); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The mean brightness of the square of `size` pixels at `at`; -1 when it cannot be read.
    double brightnessAt(QPoint at, int size) const
    {
        const auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(at.x()),
                                          int16_t(at.y()), uint16_t(size), uint16_t(size), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
        if (!reply)
            return -1;
        double value = -1;
        if (xcb_get_image_data_length(reply) >= size * size * 4)  // 32 bits a pixel at depth 24
            value = brightness(QImage(xcb_get_image_data(reply), size, size, size * 4, QImage::Format_RGB32));
        std::free(reply);
        return value;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Speech (the LibriVox clips, kept below the beeps) with a flash and a beep of 0.1 s at
// 0.5 s and every 2 s after; PCM sound, so a beep's onset is sample-sharp.
std::filesystem::path makeSpokenFlashes(const std::filesystem::path& folder)
{
    std::string list;
    for (const char* clip : {"0870", "0880", "0890", "0920", "0930"})
        list += std::string("file '/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
                clip + ".wav'\n";
    std::ofstream(folder / "speech.txt") << list;
    const std::string d = formatDouble(clipSeconds);
    const std::string on = "lt(mod(t+1.5\\,2)\\,0.1)";
    const auto file = folder / "spoken-flashes.mov";
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=black:s=1920x1080:r=30:d=" + d + ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='" + on +
                "'",
            "-stream_loop", "-1", "-f", "concat", "-safe", "0", "-i", (folder / "speech.txt").string(), "-f", "lavfi",
            "-i", "aevalsrc='0.8*sin(2*PI*1000*t)*" + on + "':s=48000:d=" + d, "-filter_complex",
            "[1:a]aresample=48000,alimiter=limit=0.25:level=0,atrim=0:" + d +
                "[s];[s][2:a]amix=inputs=2:normalize=0:duration=first[a]",
            "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt",
            "yuv420p", "-c:a", "pcm_s16le", "-t", d, file.string()});
    return file;
}

// Processor time of this process and of each of its threads, in clock ticks.
struct CpuTimes {
    double total = 0;
    std::map<std::string, double> byThread;  // summed over threads of one name
};

double ticksOf(const std::string& statLine)
{
    // Fields after the name in parentheses: state is the 3rd; utime and stime the 14th and 15th.
    const size_t close = statLine.rfind(')');
    std::istringstream rest(statLine.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return utime + stime;
}

CpuTimes cpuTimes()
{
    CpuTimes result;
    std::string line;
    std::getline(std::ifstream("/proc/self/stat"), line);
    result.total = ticksOf(line);
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string base = "/proc/self/task/" + task.toStdString();
        std::string name, stat;
        std::getline(std::ifstream(base + "/comm"), name);
        std::getline(std::ifstream(base + "/stat"), stat);
        if (!stat.empty())
            result.byThread[name] += ticksOf(stat);
    }
    return result;
}

std::string ms(double seconds)
{
    return formatDouble(std::round(seconds * 10000) / 10);
}

std::string spread(std::vector<double> v)
{
    if (v.empty())
        return "none measured";
    std::sort(v.begin(), v.end());
    const double worst = std::abs(v.front()) > std::abs(v.back()) ? v.front() : v.back();
    return "median " + ms(v[v.size() / 2]) + " ms, worst " + ms(worst) + " ms (" + ms(v.front()) + " to " +
           ms(v.back()) + ", " + std::to_string(v.size()) + " flashes)";
}

// Runs the event loop as exec() does (deferred deletions included) until `done()` or the timeout.
template <typename Pred>
bool runUntil(Pred done, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

// The open panel chooses the clip; the save panel the file the cut is exported to, if any.
class ClipPanels : public FilePanels {
public:
    std::filesystem::path clip;
    std::optional<std::filesystem::path> destination;
    std::optional<std::filesystem::path> chooseVideo() override { return clip; }
    std::optional<std::filesystem::path> chooseExportDestination() override { return destination; }
};

// The editor window with a transcribed clip and its preview playing, as a user gets there.
struct Session {
    TempDir dir;
    std::shared_ptr<ClipPanels> panels = std::make_shared<ClipPanels>();
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(ContentView::Dependencies{panels, {}, {}});
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* area = nullptr;
    QVideoSink* sink = nullptr;
    QQuickWindow* pictureWindow = nullptr;  // the native window the picture is drawn in

    bool start()
    {
        ui::setUpStyle();
        if (!ui::loadRootView(engine, view.get()))
            return false;
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window || !spinUntil([&] { return window->isExposed(); }, 10s))
            return false;
        panels->clip = makeSpokenFlashes(dir.path());
        view->openFilePicker();
        view->setSelectedLanguageId("en-US");
        view->transcribe();
        if (!runUntil([&] { return !view->isProcessing(); }, 180s) || view->segments().empty()) {
            std::fprintf(stderr, "the transcription found no words: %s\n", view->statusText().toUtf8().constData());
            return false;
        }
        view->preview();
        if (!runUntil([&] { return !view->isBuildingPreview(); }, 120s) || !view->previewPlayer())
            return false;
        area = window->findChild<QQuickItem*>("previewArea");
        auto* binding = window->findChild<QObject*>("playerSinkBinding");
        sink = binding ? binding->property("videoSink").value<QVideoSink*>() : nullptr;
        auto* view = window->findChild<QQuickItem*>("playerView");
        pictureWindow = view ? view->window() : nullptr;
        return area && sink && pictureWindow &&
               runUntil([&] { return binding->property("hasPicture").toBool(); }, 10s);
    }

    Player& player() { return *view->previewPlayer(); }
    QRect areaOnScreen() const
    {
        const QRectF r = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        return QRect(window->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
    }
};

// Exports the cut through the editor and returns, for each flash in the file, its first bright
// frame's time after its beep's onset. With a folder to keep them in, the clip and the cut are
// copied there.
std::vector<double> exportedOffsets(Session& session, const std::filesystem::path& keep)
{
    session.player().pause();
    const auto file = session.dir.path() / "exported.mp4";
    session.panels->destination = file;
    session.view->exportVideo();
    if (!runUntil([&] { return !session.view->isExporting(); }, 300s) || !std::filesystem::exists(file))
        return {};
    if (!keep.empty()) {
        constexpr auto replace = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(session.panels->clip, keep / "clip.mov", replace);
        std::filesystem::copy_file(file, keep / "cut.mp4", replace);
    }
    constexpr double frameRate = 30;
    constexpr int rate = 48000;
    std::vector<Sample> frames;
    const auto grey = greyFrames(file, 8, 8);
    for (size_t i = 0; i < grey.size(); ++i) {
        double sum = 0;
        for (uint8_t v : grey[i])
            sum += v;
        frames.push_back({double(i) / frameRate, sum / double(std::max<size_t>(1, grey[i].size()))});
    }
    std::vector<double> flashes;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].value > 128 && frames[i - 1].value <= 128)
            flashes.push_back(frames[i].at);
    std::vector<double> beeps;
    for (size_t i : loudOnsets(monoSamples(file, rate), 0.5f, rate / 5))
        beeps.push_back(double(i) / rate);
    std::vector<double> result;
    for (double flash : flashes)
        if (const auto beep = nearest(beeps, flash, 0.5))
            result.push_back(flash - *beep);
    return result;
}

int measure(const std::filesystem::path& keep)
{
    Session session;
    if (!session.start())
        return 1;
    const QRect area = session.areaOnScreen();
    std::printf("window  %d × %d, the preview at %d,%d %d × %d; %zu words, %s of preview\n", session.window->width(),
                session.window->height(), area.x(), area.y(), area.width(), area.height(),
                session.view->segments().size(),
                (formatDouble(session.player().currentItem()->duration().seconds()) + " s").c_str());
    std::fflush(stdout);

    // A window that stands still draws nothing.
    int frames = 0, pictureFrames = 0;
    auto counting = QObject::connect(session.window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    auto pictureCounting =
        QObject::connect(session.pictureWindow, &QQuickWindow::frameSwapped, [&] { ++pictureFrames; });
    session.player().pause();
    runUntil([] { return false; }, 1s);
    frames = pictureFrames = 0;
    runUntil([] { return false; }, 2s);
    std::printf("paused  the window drew %.1f frames a second, the picture's %.1f\n", frames / 2.0,
                pictureFrames / 2.0);
    session.player().play();

    // Processor time while nothing but the preview runs.
    runUntil([] { return false; }, 2s);
    const double tick = double(sysconf(_SC_CLK_TCK));
    const CpuTimes before = cpuTimes();
    const auto wallStart = std::chrono::steady_clock::now();
    frames = pictureFrames = 0;
    runUntil([] { return false; }, 10s);
    QObject::disconnect(counting);
    QObject::disconnect(pictureCounting);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const CpuTimes after = cpuTimes();
    std::printf("cpu     %.2f cores over %.1f s of playback; the window drew %.1f frames a second, the "
                "picture's %.1f\n",
                (after.total - before.total) / tick / wall, wall, frames / wall, pictureFrames / wall);
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, ticks] : after.byThread) {
        const auto was = before.byThread.find(name);
        threads.push_back({(ticks - (was == before.byThread.end() ? 0 : was->second)) / tick / wall, name});
    }
    std::sort(threads.rbegin(), threads.rend());
    std::string busiest;
    for (size_t i = 0; i < std::min<size_t>(6, threads.size()); ++i)
        busiest += (i ? ", " : "") + threads[i].second + " " + formatDouble(std::round(threads[i].first * 100) / 100);
    std::printf("        busiest threads (cores): %s\n", busiest.c_str());
    std::fflush(stdout);

    // Sync, flashes and the loop over three passes.
    Monitor monitor;
    if (!monitor.start()) {
        std::fprintf(stderr, "no monitor of the sound device to listen on (start the sound server first)\n");
        return 1;
    }
    std::vector<Sample> screen, handed;
    std::vector<double> handedTimes;                 // the composition time of each handed picture
    std::vector<double> pictures;                    // when a new picture reached the view
    // When the picture's window swapped (its render thread).
    std::mutex swapsMutex;
    std::vector<double> swaps;
    auto swapping = QObject::connect(session.pictureWindow, &QQuickWindow::frameSwapped, session.pictureWindow, [&] {
        std::lock_guard lock(swapsMutex);
        swaps.push_back(secondsSinceStart());
    }, Qt::DirectConnection);
    std::vector<std::pair<double, double>> clock;    // (at, player time)
    auto frames2 = QObject::connect(session.sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
        const double at = secondsSinceStart();
        pictures.push_back(at);
        QVideoFrame copy = frame;
        if (copy.map(QVideoFrame::ReadOnly)) {
            const QImage image = copy.toImage();
            copy.unmap();
            const QImage middle = image.copy(image.width() / 2 - 4, image.height() / 2 - 4, 8, 8);
            handed.push_back({at, brightness(middle)});
            handedTimes.push_back(double(frame.startTime()) / 1e6);
        }
    });
    const ScreenReader reader;
    const QPoint middle = area.center() - QPoint(4, 4);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double t0 = secondsSinceStart();
        const double value = reader.brightnessAt(middle, 8);
        const double at = (t0 + secondsSinceStart()) / 2;
        screen.push_back({at, value});
        clock.push_back({at, session.player().currentTime().seconds()});
    });
    poll.start();
    const double pass = session.player().currentItem()->duration().seconds();
    runUntil([] { return false; }, std::chrono::milliseconds(int(std::max(3 * pass, 20.0) * 1000)));
    poll.stop();
    QObject::disconnect(frames2);
    QObject::disconnect(swapping);
    monitor.stop();

    const std::vector<double> shown = onsetsOf(screen);
    const std::vector<double> played = onsetsOf(handed);
    const std::vector<double> heard = monitor.onsets(0.5f);
    std::vector<double> offsets;
    int seen = 0;
    for (double p : played) {
        const auto onScreen = nearest(shown, p, 0.5);
        if (!onScreen)
            continue;
        ++seen;
        if (const auto beep = nearest(heard, *onScreen, 0.5))
            offsets.push_back(*onScreen - *beep);
    }
    std::printf("sync    picture after sound on the screen: %s\n", spread(offsets).c_str());

    // The way of each flash: its beep heard on the monitor, the player's clock at the flash's
    // time, the picture handed to the view, the picture's window swapped, the screen changed.
    std::vector<double> clockAfterHeard, handedAfterClock, swapAfterHanded, screenAfterSwap;
    {
        std::lock_guard lock(swapsMutex);
        for (size_t i = 1; i < handed.size(); ++i) {
            if (!(handed[i].value > 128 && handed[i - 1].value <= 128))
                continue;
            const double at = handed[i].at, time = handedTimes[i];
            // The clock's first reading at or past the flash's time, within the same pass.
            std::optional<double> due;
            for (size_t c = 1; c < clock.size() && !due; ++c)
                if (clock[c].second >= time && clock[c - 1].second < time && std::abs(clock[c].first - at) < 0.5)
                    due = clock[c].first;
            const auto swap = std::find_if(swaps.begin(), swaps.end(), [&](double s) { return s >= at; });
            const auto onScreen = nearest(shown, at, 0.5);
            const auto beep = due ? nearest(heard, *due, 0.5) : std::nullopt;
            if (!due || !beep || swap == swaps.end() || !onScreen)
                continue;
            clockAfterHeard.push_back(*due - *beep);
            handedAfterClock.push_back(at - *due);
            swapAfterHanded.push_back(*swap - at);
            screenAfterSwap.push_back(*onScreen - *swap);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? std::string("none") : ms(v[v.size() / 2]);
    };
    std::printf("path    medians over %zu flashes: the clock at the flash %s ms after its beep was heard; handed "
                "to the view %s ms after that; the picture's window swapped %s ms later; on the screen %s ms "
                "after the swap\n",
                clockAfterHeard.size(), median(clockAfterHeard).c_str(), median(handedAfterClock).c_str(),
                median(swapAfterHanded).c_str(), median(screenAfterSwap).c_str());
    std::printf("flashes %d of %zu handed to the view reached the screen\n", seen, played.size());

    // Loop points: where the player's time went back.
    std::vector<double> loops;
    for (size_t i = 1; i < clock.size(); ++i)
        if (clock[i].second < clock[i - 1].second - 0.5)
            loops.push_back(clock[i].first);
    double longestSilence = 0, longestStill = 0;
    for (double at : loops) {
        // Silence leaving the device, within a second of the loop point.
        size_t run = 0, longest = 0;
        for (size_t i = 0; i < monitor.samples().size(); ++i) {
            const double t = monitor.timeOf(i);
            if (t < at - 1 || t > at + 1)
                continue;
            run = std::abs(monitor.samples()[i]) < 1e-4f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        longestSilence = std::max(longestSilence, double(longest) / Monitor::rate);
        for (size_t i = 1; i < pictures.size(); ++i)
            if (pictures[i] > at - 1 && pictures[i - 1] < at + 1)
                longestStill = std::max(longestStill, pictures[i] - pictures[i - 1]);
    }
    std::printf("loop    %zu loop points: longest silence %s ms, longest wait for a new picture %s ms\n",
                loops.size(), ms(longestSilence).c_str(), ms(longestStill).c_str());
    const PlaybackStatistics statistics = session.player().statistics();
    std::printf("player  %ld frames shown, %ld late, %ld dropped since the start; frames handed over %s ms early\n",
                long(statistics.presented), long(statistics.late), long(statistics.dropped),
                ms(statistics.displayLatency).c_str());

    // The same cut exported: its pictures sit on the same frame grid, so a flash whose word does
    // not start on a frame shows up to a frame after its beep in the file too. The preview is
    // judged against that, not against the uncut source.
    const std::vector<double> inFile = exportedOffsets(session, keep);
    std::printf("export  picture after sound in the exported file itself: %s\n", spread(inFile).c_str());
    if (!offsets.empty() && !inFile.empty()) {
        std::sort(offsets.begin(), offsets.end());
        std::vector<double> sorted = inFile;
        std::sort(sorted.begin(), sorted.end());
        std::printf("        the preview's median less the file's: %s ms\n",
                    ms(offsets[offsets.size() / 2] - sorted[sorted.size() / 2]).c_str());
    }
    return 0;
}

int playFor(double seconds)
{
    Session session;
    if (!session.start())
        return 1;
    const QRect area = session.areaOnScreen();
    std::printf("preview at %d,%d %d × %d on %s\n", area.x(), area.y(), area.width(), area.height(),
                qgetenv("DISPLAY").constData());
    std::fflush(stdout);
    runUntil([] { return false; }, std::chrono::milliseconds(int(seconds * 1000)));
    return 0;
}

// Holds the preview on a captioned picture and saves the window as the X screen shows it.
int grab(const QString& file)
{
    Session session;
    if (!session.start())
        return 1;
    Player& player = session.player();
    player.pause();
    bool landed = false;
    player.seek(MediaTime::fromSeconds(2.0, 600), [&](bool) { landed = true; });
    runUntil([&] { return landed; }, 10s);
    runUntil([] { return false; }, 1500ms);
    const QImage image = session.window->screen()->grabWindow(0).toImage();
    const QRect area = session.areaOnScreen();
    std::printf("preview at %d,%d %d × %d, caption \"%s\"\n", area.x(), area.y(), area.width(), area.height(),
                session.view->currentSubtitle().toUtf8().constData());
    return image.save(file) ? 0 : 1;
}

int run(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run\n");
        return 1;
    }
    QStandardPaths::setTestModeEnabled(true);
    ui::setUpSoftwareRendering();  // as the application does
    QGuiApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--grab")
        return grab(QString::fromLocal8Bit(argv[2]));
    if (argc > 2 && std::string(argv[1]) == "--play")
        return playFor(std::stod(argv[2]));
    if (argc > 2 && std::string(argv[1]) == "--keep")
        return measure(argv[2]);
    return measure({});
}

} // namespace

// Ends as the program does, without the exit handlers where Qt's sound teardown can abort.
int main(int argc, char** argv)
{
    endProcess(run(argc, argv));
}
