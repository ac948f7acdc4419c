// Export of a 120-word cut of a 60 s 1920×1080 30 fps source against x264 alone encoding the
// same frames from memory with the same settings, in interleaved rounds, and once against the
// ffmpeg command line doing the same cut, reframing and encoder settings.
// Run by hand, alone: bench_export [work folder] [rounds] [ours|x264].

#include "media/model/Asset.h"
#include "media/export/ExportSession.h"
#include "media/export/MovieWriter.h"
#include "media/render/Renderer.h"
#include "media/render/TextLayer.h"

#include <QGuiApplication>
#include <QProcess>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace korvani;

namespace {

// One timed run. runTimed fills only the wall time and the peak, runOurs fills all three, and
// runX264 leaves the peak at 0, so a 0 here means not measured. The final table leaves those cells
// out.
struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

// User and system time of the whole process so far.
double cpuSeconds()
{
    // RUSAGE_SELF sums over all threads of this process, so encoder threads are counted, but child
    // processes such as the ffmpeg run are not. Callers take the difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The kernel's high-water mark of resident memory, in KiB.
long peakKiB()
{
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The label is six characters long, hence the + 6. stol skips the blanks after it and stops at
    // the unit, so "VmHWM:   51200 kB" gives 51200. A status text without the label gives 0.
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty: main
// passes one ratio per round, and there is at least one round. An even count averages the middle
// two, so 1.1 and 1.3 give 1.2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rendered yuv420p frames in a file, mapped into memory while x264 encodes them: 1188 frames
// of 1080×1920 are 3.7 GB, which the page cache holds without the process owning it.
struct RawFrames {
    // Only computes sizes; the file appears when a Mapping is made for writing. At 1080×1920 a
    // frame takes 1080 × 1920 × 3 / 2 = 3,110,400 bytes, one full plane and two quarter planes.
    RawFrames(const std::filesystem::path& path, int count, int w, int h)
        : path(path), width(w), height(h), frameBytes(size_t(w) * h * 3 / 2), bytes(frameBytes * size_t(count))
    {
    }
    // The file lasts as long as this object, so every return from main after the rendering deletes
    // it too.
    ~RawFrames() { std::filesystem::remove(path); }

    // Owns one mapping of the whole file. The first is made for writing, to create and fill the
    // file; later ones are read-only and need that file to exist at its full size.
    struct Mapping {
        Mapping(const RawFrames& frames, bool writing) : bytes(frames.bytes)
        {
            const int fd = ::open(frames.path.c_str(), writing ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY, 0600);
            // O_TRUNC leaves an empty file, and touching mapped pages beyond a file's end raises
            // SIGBUS, so the file is stretched to its full size before it is mapped.
            if (fd < 0 || (writing && ::ftruncate(fd, off_t(bytes)) != 0))
                throw std::runtime_error("can't make " + frames.path.string());
            // MAP_SHARED makes stored frames reach the file, where a later read-only mapping finds
            // them. The mapping keeps its own reference to the file, so the descriptor can be
            // closed right after.
            void* p = ::mmap(nullptr, bytes, writing ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
            if (p == MAP_FAILED)
                throw std::runtime_error("can't map " + frames.path.string());
            data = static_cast<uint8_t*>(p);
        }
        ~Mapping() { ::munmap(data, bytes); }
        // A copy would unmap the same range a second time.
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        size_t bytes;
        uint8_t* data;
    };

    // Expects a yuv420p frame of exactly width × height, and n below the count given to the
    // constructor; neither is checked.
    void store(const Mapping& m, int n, const AVFrame& f) const
    {
        uint8_t* to = m.data + frameBytes * size_t(n);
        // Copies row by row because linesize may be wider than the picture. The file holds the
        // rows without padding, and "to" runs on from Y into U and V, whose rows and columns are
        // half as many.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? height / 2 : height); ++y, to += p ? width / 2 : width)
                std::memcpy(to, f.data[p] + ptrdiff_t(y) * f.linesize[p], p ? width / 2 : width);
    }
    // Reads every page once, so the timed encode finds them resident.
    static void touch(const Mapping& m)
    {
        // volatile keeps the compiler from dropping a loop whose sum nobody uses. One byte per
        // 4096 is enough to fault in a page of that size.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < m.bytes; i += 4096)
            sum = sum + m.data[i];
    }
    // Frame n pointing into the mapping; the encoder copies what it keeps.
    ff::Frame frame(const Mapping& m, int n, AVColorSpace colorspace) const
    {
        // The frame owns no pixels, so the mapping must outlive it and everything that still
        // refers to its buffer.
        ff::Frame f = ff::makeFrame();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        f->colorspace = colorspace;
        f->color_range = AVCOL_RANGE_MPEG;
        f->pts = n;
        uint8_t* base = m.data + frameBytes * size_t(n);
        f->data[0] = base;
        // Plane offsets match the packed layout written by store. At 1080×1920, U starts at byte
        // 2,073,600 and V 518,400 bytes later.
        f->data[1] = base + size_t(width) * height;
        f->data[2] = f->data[1] + size_t(width) * height / 4;
        f->linesize[0] = width;
        f->linesize[1] = f->linesize[2] = width / 2;
        // FFmpeg copies the pixels when it references a frame without a buffer, so the memory is
        // wrapped in one. Its free callback does nothing because munmap releases the pages, and
        // the read-only flag matches the PROT_READ mapping, where a write would crash.
        f->buf[0] = av_buffer_create(base, int(frameBytes), [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        return f;
    }

    std::filesystem::path path;
    int width, height;
    // frameBytes must stay declared before bytes: members are initialised in this order, and the
    // constructor computes bytes from it.
    size_t frameBytes, bytes;
};

// Peak resident memory from now on (the kernel's high-water mark, reset).
void resetPeak()
{
    // The mark drops to what is resident at this moment, not to zero, so memory the process
    // already holds still counts in the next peak. The temporary stream is flushed and closed at
    // the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs a program under /usr/bin/time -v; its wall time and peak resident memory.
Measure runTimed(const QStringList& argv)
{
    // argv starts with the program's name. The wall time includes starting /usr/bin/time itself.
    QProcess process;
    // The report of time -v arrives on standard error, which is kept apart from the program's
    // output so the search below sees only that stream.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    process.start("/usr/bin/time", QStringList{"-v"} + argv);
    // -1 waits without a limit; the default of 30 s could cut a long encode short.
    process.waitForFinished(-1);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = process.readAllStandardError().toStdString();
    std::smatch match;
    // Without a match the peak stays 0.
    if (std::regex_search(err, match, std::regex("Maximum resident set size \\(kbytes\\): (\\d+)")))
        m.peakKiB = std::stol(match[1]);
    // time passes on the exit code of the program it ran. A failure is only printed, and the
    // measure is returned all the same.
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(argv.join(' ')), err.c_str());
    return m;
}

// Seconds in the source, not in the cut.
struct Word {
    double start, end;
};

} // namespace

int main(int argc, char** argv)
{
    // Captions need fonts, so a GUI application, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen as the application is constructed, so the variable has to be
    // set before this line.
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "korvani-bench";
    std::filesystem::create_directories(dir);
    const auto source = dir / "source.mp4";
    // The source is made once and reused by later runs with the same folder. After a change to
    // these arguments, delete the old file or it will still be used.
    if (!std::filesystem::exists(source)) {
        std::printf("making the 60 s source…\n");
        runTimed({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60",
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264",
                  "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                  QString::fromStdString(source.string())});
    }

    // 120 words of 0.33 s, 0.49 s apart; the cut keeps each word and a 0.25 s pre-roll.
    std::vector<Word> words;
    // Word 0 spans 0.45 to 0.78 s and word 1 starts at 0.94 s, which leaves 0.16 s to cut between
    // them. The last word ends at 0.45 + 0.49 × 119 + 0.33 = 59.09 s, inside the 60 s source.
    for (int i = 0; i < 120; ++i)
        words.push_back({0.45 + 0.49 * i, 0.45 + 0.49 * i + 0.33});
    const auto info = probeSource(source);
    // Track 0 is taken as the picture and track 1 as the sound, the order in which ffmpeg writes
    // the file above.
    const AssetTrack videoSource(info, 0), audioSource(info, 1);
    auto composition = std::make_shared<Composition>();
    CompositionTrack* video = composition->addMutableTrack(MediaType::Video);
    CompositionTrack* audio = composition->addMutableTrack(MediaType::Audio);
    MediaTime cursor = MediaTime::zero();
    // Appends the same source range to both tracks at the same cursor, which keeps sound and
    // picture aligned. At 600 ticks a second a 30 fps frame is 20 ticks and a word is 198, so cuts
    // fall between frames as well as on them.
    const auto insert = [&](double from, double to) {
        const MediaTime s = MediaTime::fromSeconds(from, 600), e = MediaTime::fromSeconds(to, 600);
        video->insertTimeRange({s, e - s}, videoSource, cursor);
        audio->insertTimeRange({s, e - s}, audioSource, cursor);
        cursor = cursor + (e - s);
    };
    // The pre-roll is the source from 0.20 to 0.45 s, directly before the first word.
    insert(words[0].start - 0.25, words[0].start);
    // Has to be read before any word is inserted: the cursor now stands at 0.25 s, where the
    // exported range begins.
    const MediaTime preroll = cursor;
    AudioMixInputParameters fades;
    fades.trackID = audio->trackID();
    fades.setVolumeRamp(0, 1, {MediaTime::zero(), preroll});
    // 882 / 44100 is 20 ms, the length of each fade on either side of a join.
    const MediaTime fade(882, 44100);
    for (size_t i = 0; i < words.size(); ++i) {
        // Runs before the insert moves the cursor, so the cursor is still the join: the sound
        // falls during the 20 ms before it and rises during the 20 ms after it. The first word
        // needs no pair, as the pre-roll's ramp already leads up to it.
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
    // The scaled picture is 3413.33 wide and exactly 1920 high. Shifting it by (1080 − 3413.33) /
    // 2 = −1166.67 centres it, so only the sides are lost.
    VideoComposition vc;
    vc.renderSize = {1080, 1920};
    vc.frameDuration = MediaTime(1, 30);
    vc.instructions.push_back({{MediaTime::zero(), composition->duration()},
                               {{video->trackID(),
                                 AffineTransform::scale(scale, scale)
                                     .concatenating(AffineTransform::translation((1080 - 1920 * scale) / 2, 0)),
                                 MediaTime::zero()}}});
    // Leaves the pre-roll out of the export, although the composition, the instruction and the
    // caption times all still include it.
    const TimeRange range{preroll, composition->duration() - preroll};
    // 120 words of 198 ticks are 39.6 s, and 39.6 × 30 gives 1188 frames. Rounding up keeps a last
    // frame that is only partly covered.
    const int frames = int(std::ceil(range.duration.seconds() * 30));

    // Captions of three words each, white DejaVu Sans Bold 72 px centred in a box whose top
    // lies 1300 px below the top of the picture.
    struct Caption {
        std::string text;
        double start, end;  // on the output's timeline
    };
    std::vector<Caption> captions;
    // 120 words make 40 captions of 0.99 s each, without gaps: the second runs from 0.99 to 1.98
    // s. The cut has closed the pauses, so only the words' 0.33 s count.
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
        // Layer coordinates count up from the bottom, so a box 1300 px below the top starts at
        // 1920 − 1300 − 288 = 332. The side margins of 75.6 px leave 928.8 px of the 1080.
        text->frame = {75.6, 1920 - boxTop - boxHeight, 928.8, boxHeight};
        // The layer itself is invisible, and the animation holds the opacity at 1 for its own
        // duration. That is what shows one caption at a time.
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
        // Making and configuring the session stays outside the timed span, which starts right
        // before the export is asked for.
        auto session = ExportSession::make(composition, ExportSession::presetHighestQuality);
        session->outputURL = dir / "ours.mp4";
        session->outputFileType = ExportSession::fileTypeMPEG4;
        session->audioMix = mix;
        session->timeRange = range;
        session->videoComposition = vc;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        // Needed in every round, or the peak would still show whatever an earlier step reached.
        resetPeak();
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        session->exportAsynchronously([&] {
            // The handler uses locals of runOurs by reference, which is valid because runOurs
            // waits for it. Notifying under the lock keeps the waiter from leaving, and destroying
            // the condition variable, during the call.
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // The predicate covers an export that ends before the wait begins, as well as spurious
            // wake-ups.
            ended.wait(lock, [&] { return done; });
        }
        Measure m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.cpuSeconds = cpuSeconds() - cpuStart;
        m.peakKiB = peakKiB();
        if (session->status() != ExportSession::Status::completed) {
            std::fprintf(stderr, "export failed: %s\n", session->error() ? session->error()->description().c_str() : "");
            return std::nullopt;
        }
        return m;
    };
    // The process's peak so far, read before any frame is rendered or exported; the table prints
    // it beside the export's own peak.
    const long before = peakKiB();

    // The ffmpeg command line: the same ranges, cover scale and crop and encoder settings.
    // In groups of ten: ffmpeg's expression parser nests at most 100 deep.
    std::ostringstream keep;
    // between() includes both ends, so half a millisecond is taken off. Word 8 ends at 4.70 s,
    // exactly on frame 141, and with 4.6995 that frame stays out. Term 10 closes the first group
    // with ")+(" and opens the next.
    for (size_t i = 0; i < words.size(); ++i)
        keep << (i % 10 ? "+" : i ? ")+(" : "(") << "between(t," << words[i].start << "," << words[i].end - 0.0005 << ")";
    keep << ")";
    const std::string select = keep.str();
    std::string drawText;
    // Each caption ends 1 ms early so that two neighbours are never drawn on the same frame: the
    // first ends at 0.989 s and the second starts at 0.99 s.
    for (const Caption& c : captions)
        drawText += ",drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='" + c.text +
                    "':fontsize=72:fontcolor=white:x=(w-text_w)/2:y=" + std::to_string(int(boxTop)) +
                    ":enable='between(t," + std::to_string(c.start) + "," + std::to_string(c.end - 0.001) + ")'";
    // setpts and asetpts renumber what select kept, closing the gaps. drawtext comes after that,
    // so its times are on the output's timeline and need no pre-roll added. scale's -2 picks an
    // even width, and crop centres by default.
    const QString filter = QString::fromStdString("[0:v]select='" + select + "',setpts=N/30/TB,scale=-2:1920:flags=bicubic,crop=1080:1920" + drawText + "[v];[0:a]aselect='" + select + "',asetpts=N/SR/TB[a]");
    const QStringList cliArgs{"ffmpeg", "-y", "-v", "error", "-i", QString::fromStdString(source.string()),
                              "-filter_complex", filter, "-map", "[v]", "-map", "[a]", "-c:v", "libx264",
                              "-preset", "medium", "-crf", "18", "-profile:v", "high", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-movflags", "+faststart",
                              QString::fromStdString((dir / "cli.mp4").string())};

    // x264 alone, through the export's own writer and settings, on our frames held in memory.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    std::optional<RawFrames> raw;
    AVColorSpace colorspace = AVCOL_SPC_BT709;
    // With "ours" neither the frames file nor this rendering is needed. raw then stays empty, so
    // runX264 must not be called in that mode.
    if (only != "ours") {
        raw.emplace(dir / "frames.yuv", frames, int(vc.renderSize.width), int(vc.renderSize.height));
        // Lives only in this block, so the writable mapping is gone before runX264 maps the file
        // for reading.
        const RawFrames::Mapping mapping(*raw, true);
        // The picture side alone (decoding, reframing, captions), one frame after another.
        double wall = 0, cpu = 0;
        VideoRenderer renderer(composition, vc, vc.renderSize);
        // Both the encoder settings and the frames given to x264 take the colour space the
        // renderer reports, in place of the BT.709 default.
        colorspace = renderer.colorspace();
        for (int n = 0; n < frames; ++n) {
            const double cpuStart = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            // Starts at the end of the pre-roll, so frame 0 shows the first word and the frames
            // cover the range the export covers. Storing them is left out of both timers.
            const ff::Frame f = renderer.render(range.start + MediaTime(n, 30));
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu += cpuSeconds() - cpuStart;
            raw->store(mapping, n, *f);
        }
        std::printf("picture side alone: %.1f ms wall, %.1f ms CPU per frame\n", wall * 1000 / frames,
                    cpu * 1000 / frames);
    }
    const auto runX264 = [&] {
        // Mapping the file and reading its pages come before the clock starts, so disk reads don't
        // count as encoding time.
        const RawFrames::Mapping mapping(*raw, false);
        RawFrames::touch(mapping);
        MovieWriter::Video settings;
        settings.width = raw->width;
        settings.height = raw->height;
        settings.frameDuration = {1, 30};
        settings.colorspace = colorspace;
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Opening the writer and finishing the file are both inside the timed span, as the
        // export's own time also runs until it has completed. There is no audio track, so this is
        // the cost of the picture alone.
        MovieWriter writer(dir / "x264.mp4", "mp4", settings, std::nullopt);
        for (int n = 0; n < frames; ++n) {
            ff::Frame f = raw->frame(mapping, n, colorspace);
            writer.writeVideo(*f);
        }
        writer.finish();
        Measure m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.cpuSeconds = cpuSeconds() - cpuStart;
        return m;
    };

    // Interleaved rounds on a shared machine: each round runs ours and x264 alone back to
    // back and counts their ratio; the median ratio and the best time of each are reported.
    // A third argument "ours" or "x264" runs that side alone, for a profiler.
    if (!only.empty()) {
        for (int round = 0; round < rounds; ++round) {
            // runX264 has no failure value, so its result is wrapped to match runOurs, whose empty
            // result ends the program with 1.
            const std::optional<Measure> m = only == "x264" ? std::optional<Measure>(runX264()) : runOurs();
            if (!m)
                return 1;
            std::printf("%s: %.2f s wall, %.2f s CPU\n", only.c_str(), m->seconds, m->cpuSeconds);
        }
        return 0;
    }
    // 1e9 s loses to any real time, so the first round always replaces it. For CPU time, 0 stands
    // for no value yet.
    Measure ours{1e9, 0, 0}, x264{1e9, 0, 0};
    std::vector<double> wallRatios, cpuRatios;
    // Each field is kept on its own: the lowest times and the highest peak may come from different
    // rounds.
    const auto keepBest = [](Measure& best, const Measure& m) {
        best.seconds = std::min(best.seconds, m.seconds);
        best.cpuSeconds = best.cpuSeconds > 0 ? std::min(best.cpuSeconds, m.cpuSeconds) : m.cpuSeconds;
        best.peakKiB = std::max(best.peakKiB, m.peakKiB);
    };
    for (int round = 0; round < rounds; ++round) {
        // Alternate which runs first, so neither always meets the machine's quieter moment.
        std::optional<Measure> m;
        Measure x;
        if (round % 2 == 0) {
            m = runOurs();
            x = runX264();
        } else {
            x = runX264();
            m = runOurs();
        }
        if (!m)
            return 1;
        keepBest(ours, *m);
        keepBest(x264, x);
        // Dividing within a round cancels slowness that hit both sides alike: 30 s against 24 s
        // and 45 s against 36 s both give 1.25.
        wallRatios.push_back(m->seconds / x.seconds);
        cpuRatios.push_back(m->cpuSeconds / x.cpuSeconds);
        std::printf("round %d: ours %.2f s (CPU %.2f s), x264 alone %.2f s (CPU %.2f s), ratio %.3f wall, %.3f CPU\n",
                    round + 1, m->seconds, m->cpuSeconds, x.seconds, x.cpuSeconds, wallRatios.back(),
                    cpuRatios.back());
        // Standard output is buffered when it goes to a file or pipe; flushing shows each round as
        // it ends.
        std::fflush(stdout);
    }
    // The command line once, for reference.
    const Measure cli = runTimed(cliArgs);

    std::printf("%d frames of 1080×1920 (%.2f s of %zu words)\n", frames, range.duration.seconds(), words.size());
    std::printf("%-22s %8s %8s %10s\n", "", "seconds", "CPU s", "peak MB");
    std::printf("%-22s %8.2f %8.2f %10.0f  (%.0f MB before the export)\n", "our export", ours.seconds,
                ours.cpuSeconds, ours.peakKiB / 1024.0, before / 1024.0);
    std::printf("%-22s %8.2f %8s %10.0f\n", "ffmpeg command line", cli.seconds, "", cli.peakKiB / 1024.0);
    std::printf("%-22s %8.2f %8.2f\n", "x264 alone", x264.seconds, x264.cpuSeconds);
    // The ratio of best times may pair two different rounds, unlike the medians. The figure
    // against ffmpeg rests on its single run.
    std::printf("ratio vs x264 alone: median %.3f wall, %.3f CPU (best times %.3f); vs ffmpeg %.3f\n",
                median(wallRatios), median(cpuRatios), ours.seconds / x264.seconds, ours.seconds / cli.seconds);
    return 0;
}
