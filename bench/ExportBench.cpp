// Export of a 120-word cut of a 60 s 1920×1080 30 fps source, against the ffmpeg command line
// doing the same cut, reframing and encoder settings, and against x264 alone encoding the
// same frames. Run by hand, alone: bench_export [work folder] [rounds].

#include "media/Asset.h"
#include "media/ExportSession.h"
#include "media/Renderer.h"
#include "media/TextLayer.h"

#include <QGuiApplication>
#include <QProcess>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

using namespace korvani;

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program under /usr/bin/time -v; its wall time and peak resident memory.
Measure runTimed(const QStringList& argv)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    process.start("/usr/bin/time", QStringList{"-v"} + argv);
    process.waitForFinished(-1);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = process.readAllStandardError().toStdString();
    std::smatch match;
    if (std::regex_search(err, match, std::regex("Maximum resident set size \\(kbytes\\): (\\d+)")))
        m.peakKiB = std::stol(match[1]);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(argv.join(' ')), err.c_str());
    return m;
}

struct Word {
    double start, end;
};

} // namespace

int main(int argc, char** argv)
{
    // Captions need fonts, so a GUI application, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "korvani-bench";
    std::filesystem::create_directories(dir);
    const auto source = dir / "source.mp4";
    if (!std::filesystem::exists(source)) {
        std::printf("making the 60 s source…\n");
        runTimed({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60",
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264",
                  "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                  QString::fromStdString(source.string())});
    }

    // 120 words of 0.33 s, 0.49 s apart; the cut keeps each word and a 0.25 s pre-roll.
    std::vector<Word> words;
    for (int i = 0; i < 120; ++i)
        words.push_back({0.45 + 0.49 * i, 0.45 + 0.49 * i + 0.33});
    const auto info = probeSource(source);
    const AssetTrack videoSource(info, 0), audioSource(info, 1);
    auto composition = std::make_shared<Composition>();
    CompositionTrack* video = composition->addMutableTrack(MediaType::Video);
    CompositionTrack* audio = composition->addMutableTrack(MediaType::Audio);
    MediaTime cursor = MediaTime::zero();
    const auto insert = [&](double from, double to) {
        const MediaTime s = MediaTime::fromSeconds(from, 600), e = MediaTime::fromSeconds(to, 600);
        video->insertTimeRange({s, e - s}, videoSource, cursor);
        audio->insertTimeRange({s, e - s}, audioSource, cursor);
        cursor = cursor + (e - s);
    };
    insert(words[0].start - 0.25, words[0].start);
    const MediaTime preroll = cursor;
    AudioMixInputParameters fades;
    fades.trackID = audio->trackID();
    fades.setVolumeRamp(0, 1, {MediaTime::zero(), preroll});
    const MediaTime fade(882, 44100);
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            fades.setVolumeRamp(1, 0, {cursor - fade, fade});
            fades.setVolumeRamp(0, 1, {cursor, fade});
        }
        insert(words[i].start, words[i].end);
    }
    AudioMix mix;
    mix.inputParameters.push_back(fades);
    // 1920×1080 covering 1080×1920: scale by 1920/1080, centred, the sides cropped.
    const double scale = 1920.0 / 1080.0;
    VideoComposition vc;
    vc.renderSize = {1080, 1920};
    vc.frameDuration = MediaTime(1, 30);
    vc.instructions.push_back({{MediaTime::zero(), composition->duration()},
                               {{video->trackID(),
                                 AffineTransform::scale(scale, scale)
                                     .concatenating(AffineTransform::translation((1080 - 1920 * scale) / 2, 0)),
                                 MediaTime::zero()}}});
    const TimeRange range{preroll, composition->duration() - preroll};
    const int frames = int(std::ceil(range.duration.seconds() * 30));

    // Captions of three words each, white DejaVu Sans Bold 72 px centred in a box whose top
    // lies 1300 px below the top of the picture.
    struct Caption {
        std::string text;
        double start, end;  // on the output's timeline
    };
    std::vector<Caption> captions;
    for (size_t i = 0; i < words.size(); i += 3)
        captions.push_back({"caption " + std::to_string(i / 3 + 1) + " words", 0.33 * double(i), 0.33 * double(i + 3)});
    const double boxTop = 1300, boxHeight = 288;
    auto videoLayer = std::make_shared<Layer>();
    videoLayer->frame = {0, 0, 1080, 1920};
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 1080, 1920};
    root->beginTime = AVCoreAnimationBeginTimeAtZero;
    root->addSublayer(videoLayer);
    for (const Caption& c : captions) {
        auto text = std::make_shared<TextLayer>();
        text->string = QString::fromStdString(c.text);
        text->font = "DejaVuSans-Bold";
        text->fontSize = 72;
        text->alignmentMode = TextAlignment::center;
        text->isWrapped = true;
        text->frame = {75.6, 1920 - boxTop - boxHeight, 928.8, boxHeight};
        text->opacity = 0;
        auto visible = std::make_shared<BasicAnimation>();
        visible->keyPath = "opacity";
        visible->fromValue = visible->toValue = 1;
        visible->beginTime = preroll.seconds() + c.start;  // captions live on the composition's timeline
        visible->duration = c.end - c.start;
        visible->isRemovedOnCompletion = false;
        text->add(visible, "visibility");
        root->addSublayer(text);
    }
    vc.animationTool = std::make_shared<AnimationTool>(AnimationTool{videoLayer, root});
    std::printf("with %zu captions\n", captions.size());

    // Ours.
    const auto runOurs = [&]() -> std::optional<Measure> {
        auto session = ExportSession::make(composition, ExportSession::presetHighestQuality);
        session->outputURL = dir / "ours.mp4";
        session->outputFileType = ExportSession::fileTypeMPEG4;
        session->audioMix = mix;
        session->timeRange = range;
        session->videoComposition = vc;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        session->exportAsynchronously([&] {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return done; });
        }
        Measure m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m.peakKiB = usage.ru_maxrss;
        if (session->status() != ExportSession::Status::completed) {
            std::fprintf(stderr, "export failed: %s\n", session->error() ? session->error()->description().c_str() : "");
            return std::nullopt;
        }
        return m;
    };
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    // The ffmpeg command line: the same ranges, cover scale and crop and encoder settings.
    // In groups of ten: ffmpeg's expression parser nests at most 100 deep.
    std::ostringstream keep;
    for (size_t i = 0; i < words.size(); ++i)
        keep << (i % 10 ? "+" : i ? ")+(" : "(") << "between(t," << words[i].start << "," << words[i].end - 0.0005 << ")";
    keep << ")";
    const std::string select = keep.str();
    std::string drawText;
    for (const Caption& c : captions)
        drawText += ",drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='" + c.text +
                    "':fontsize=72:fontcolor=white:x=(w-text_w)/2:y=" + std::to_string(int(boxTop)) +
                    ":enable='between(t," + std::to_string(c.start) + "," + std::to_string(c.end - 0.001) + ")'";
    const QString filter = QString::fromStdString("[0:v]select='" + select + "',setpts=N/30/TB,scale=-2:1920:flags=bicubic,crop=1080:1920" + drawText + "[v];[0:a]aselect='" + select + "',asetpts=N/SR/TB[a]");
    const QStringList cliArgs{"ffmpeg", "-y", "-v", "error", "-i", QString::fromStdString(source.string()),
                              "-filter_complex", filter, "-map", "[v]", "-map", "[a]", "-c:v", "libx264",
                              "-preset", "medium", "-crf", "18", "-profile:v", "high", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-movflags", "+faststart",
                              QString::fromStdString((dir / "cli.mp4").string())};

    // x264 alone on our frames, read raw from disk.
    const auto raw = dir / "frames.yuv";
    {
        VideoRenderer renderer(composition, vc, vc.renderSize);
        std::ofstream out(raw, std::ios::binary);
        for (int n = 0; n < frames; ++n) {
            const ff::Frame f = renderer.render(range.start + MediaTime(n, 30));
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? f->height / 2 : f->height); ++y)
                    out.write(reinterpret_cast<const char*>(f->data[p] + ptrdiff_t(y) * f->linesize[p]),
                              p ? f->width / 2 : f->width);
        }
    }
    const QStringList x264Args{"ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                               "1080x1920", "-r", "30", "-i", QString::fromStdString(raw.string()), "-c:v",
                               "libx264", "-preset", "medium", "-crf", "18", "-profile:v", "high",
                               QString::fromStdString((dir / "x264.mp4").string())};

    // Interleaved rounds on a shared machine; the best time of each counts.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    Measure ours{1e9, 0}, cli{1e9, 0}, x264{1e9, 0};
    const auto keepBest = [](Measure& best, const Measure& m) {
        best.seconds = std::min(best.seconds, m.seconds);
        best.peakKiB = std::max(best.peakKiB, m.peakKiB);
    };
    for (int round = 0; round < rounds; ++round) {
        const auto m = runOurs();
        if (!m)
            return 1;
        const Measure c = runTimed(cliArgs), x = runTimed(x264Args);
        keepBest(ours, *m);
        keepBest(cli, c);
        keepBest(x264, x);
        std::printf("round %d: ours %.2f s, ffmpeg %.2f s, x264 %.2f s\n", round + 1, m->seconds, c.seconds, x.seconds);
        std::fflush(stdout);
    }
    std::filesystem::remove(raw);

    std::printf("%d frames of 1080×1920 (%.2f s of %zu words)\n", frames, range.duration.seconds(), words.size());
    std::printf("%-22s %8s %10s\n", "", "seconds", "peak MB");
    std::printf("%-22s %8.2f %10.0f  (%.0f MB before the export)\n", "our export", ours.seconds,
                ours.peakKiB / 1024.0, before.ru_maxrss / 1024.0);
    std::printf("%-22s %8.2f %10.0f\n", "ffmpeg command line", cli.seconds, cli.peakKiB / 1024.0);
    std::printf("%-22s %8.2f %10.0f\n", "x264 alone", x264.seconds, x264.peakKiB / 1024.0);
    std::printf("ratio vs ffmpeg %.3f, vs x264 alone %.3f, memory above x264 %+.0f MB\n", ours.seconds / cli.seconds,
                ours.seconds / x264.seconds, (ours.peakKiB - x264.peakKiB) / 1024.0);
    return 0;
}
