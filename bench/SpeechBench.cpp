// The whole transcription as the editor runs it (the video's sound extracted, the model loaded,
// the speech recognised) on 10 s, 25 s, 60 s and 10 min of recorded speech, with the resident
// memory at its peak and 3 s after the end; then how far the recognised word edges lie from the
// speech edges in the signal. Run alone: it uses every core.
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechChunks.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechService.h"
#include "transcription/VideoProcessor.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

using namespace korvani;

namespace {

const QString libriVox = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";
const char* clipIds[] = {"0870", "0880", "0890", "0920", "0930"};

bool ffmpeg(QStringList args)
{
    args.prepend("-nostdin");
    args.prepend("error");
    args.prepend("-loglevel");
    args.prepend("-y");
    QProcess process;
    process.start("ffmpeg", args);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// A 640×360 video whose sound is the clips one after another, looped and cut to `seconds`.
bool makeSpokenVideo(const QString& file, const QString& listFile, double seconds)
{
    QFile list(listFile);
    if (!list.open(QIODevice::WriteOnly))
        return false;
    for (const char* id : clipIds)
        list.write(("file '" + libriVox + id + ".wav'\n").toUtf8());
    list.close();
    return ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=640x360:rate=25:duration=%1").arg(seconds), "-stream_loop",
                   "-1", "-f", "concat", "-safe", "0", "-i", listFile, "-t", QString::number(seconds), "-map", "0:v",
                   "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest", file});
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    auto waiter = [](QCoro::Task<T> task, std::optional<T>* result, bool* done) -> QCoro::Task<> {
        try {
            result->emplace(co_await std::move(task));
        } catch (const Error& error) {
            std::fprintf(stderr, "failed: %s\n", error.description().c_str());
        }
        *done = true;
    }(std::move(task), &result, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!result)
        std::exit(1);
    return std::move(*result);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The peak resident size since the last reset.
double peakMegabytes()
{
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void idle(double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < seconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One transcription as the editor's workflow makes it.
void transcribeVideo(const QString& video, double seconds)
{
    VideoProcessor processor;
    SpeechService service;
    const double before = residentMegabytes();
    resetPeak();
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto warmUp = service.warmUp("en-US");
    const auto audio = wait(processor.extractAudio(video.toStdString(), [](double) {}, TaskHandle()));
    const double extracted = secondsSince(start);
    const auto words = wait(service.transcribe(audio.url, audio.duration, "en-US", [](double) {}, TaskHandle()));
    warmUp.reset();
    std::filesystem::remove(audio.url);
    const double total = secondsSince(start);
    const double cpu = cpuSeconds() - cpuBefore;
    const double peak = peakMegabytes();
    idle(3);
    std::printf("%6.0f s: %6.2f s in all (%5.1f x real time; extraction %.2f s; %5.1f s of CPU), %4zu words; memory "
                "%4.0f MB before, %4.0f MB peak, %4.0f MB 3 s after\n",
                seconds, total, seconds / total, extracted, cpu, words.size(), before, peak, residentMegabytes());
}

// Stretches of sound between pauses of at least 100 ms. The level between sound and pause is the
// bench's own, half-way from the signal's floor to its peak (6 to 12 dB above the floor), so that
// the edges stay the same whatever the recogniser's chunking takes for a pause.
std::vector<std::pair<double, double>> speechRegions(const std::vector<int16_t>& samples)
{
    const auto levels = frameLevels(samples);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double floor = sorted[sorted.size() / 50], peak = sorted[sorted.size() * 95 / 100];
    const double threshold = std::max(30.0, std::min(floor + std::clamp((peak - floor) / 2, 6.0, 12.0), peak - 10));
    const double frame = double(samplesPerLevelFrame) / speechSampleRate;
    std::vector<std::pair<double, double>> regions;
    size_t quiet = 0;
    for (size_t f = 0; f < levels.size(); ++f) {
        if (levels[f] <= threshold) {
            ++quiet;
            continue;
        }
        if (regions.empty() || quiet >= 10)
            regions.push_back({f * frame, (f + 1) * frame});
        else
            regions.back().second = (f + 1) * frame;
        quiet = 0;
    }
    return regions;
}

void report(const char* what, std::vector<double> offsets)
{
    if (offsets.empty())
        return;
    std::sort(offsets.begin(), offsets.end());
    std::vector<double> magnitudes;
    for (double o : offsets)
        magnitudes.push_back(std::fabs(o));
    std::sort(magnitudes.begin(), magnitudes.end());
    std::printf("%s: %zu edges, signed median %+.3f s, median |offset| %.3f s, worst |offset| %.3f s (range %+.3f … %+.3f)\n",
                what, offsets.size(), offsets[offsets.size() / 2], magnitudes[magnitudes.size() / 2], magnitudes.back(),
                offsets.front(), offsets.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("TMPDIR", folder.path().toUtf8());  // the extracted sound goes there too

    // The lengths in seconds may be given, e.g. "25" for one cold run of 25 s only.
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::atof(argv[i]));
    if (lengths.empty())
        lengths = {10, 25, 60, 600};
    for (double seconds : lengths)
        if (!makeSpokenVideo(folder.filePath(QString("spoken-%1.mp4").arg(seconds)), folder.filePath("clips.txt"),
                             seconds))
            return 1;
    std::printf("whole transcriptions, one after another; %zu decoders at most\n", DecoderPool::defaultParallelDecoders());
    for (double seconds : lengths)
        transcribeVideo(folder.filePath(QString("spoken-%1.mp4").arg(seconds)), seconds);
    if (argc > 1)
        return 0;
    transcribeVideo(folder.filePath("spoken-25.mp4"), 25);  // the next run

    // Word edges against the signal's speech edges, clip by clip.
    SpeechService service;
    std::vector<double> starts, ends;
    for (const char* id : clipIds) {
        const QString clip = folder.filePath(QString(id) + ".m4a");
        if (!ffmpeg({"-i", libriVox + id + ".wav", "-c:a", "aac", clip}))
            return 1;
        const std::atomic<bool> never{false};
        const auto samples = decodeSpeechAudio(clip.toStdString(), never);
        const auto found = wait(service.transcribe(clip.toStdString(), double(samples.size()) / speechSampleRate,
                                                   "en-US", [](double) {}, TaskHandle()));
        if (found.empty())
            continue;
        for (const auto& [begin, end] : speechRegions(samples)) {
            const auto nearestStart = std::min_element(found.begin(), found.end(), [&](auto& a, auto& b) {
                return std::fabs(a.start - begin) < std::fabs(b.start - begin);
            });
            const auto nearestEnd = std::min_element(found.begin(), found.end(), [&](auto& a, auto& b) {
                return std::fabs(a.end - end) < std::fabs(b.end - end);
            });
            starts.push_back(nearestStart->start - begin);
            ends.push_back(nearestEnd->end - end);
        }
    }
    std::printf("word edges (positive: the word time lies after the speech edge)\n");
    report("  starts", starts);
    report("  ends  ", ends);
    return 0;
}
