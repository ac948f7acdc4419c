// Speed of on-device recognition on a 60 s speech file (model loading included) and how far the
// recognised word edges lie from the speech edges in the signal. Run alone: it uses every core.
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechChunks.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechService.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* result, bool* done)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (const Error& error) {
        std::fprintf(stderr, "failed: %s\n", error.description().c_str());
    }
    *done = true;
}

std::optional<std::vector<SpeechSegment>> transcribe(SpeechService& service, const QString& file, double duration)
{
    std::optional<std::vector<SpeechSegment>> result;
    bool done = false;
    auto waiter = capture(service.transcribe(file.toStdString(), duration, "en-US", [](double) {}, TaskHandle()),
                          &result, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stretches of sound between pauses of at least 100 ms, from the same levels the chunking uses.
std::vector<std::pair<double, double>> speechRegions(const std::vector<int16_t>& samples)
{
    const auto levels = frameLevels(samples);
    const double threshold = silenceThreshold(levels);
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
    SpeechService service;

    // 60 s of speech: the clips three times over, cut to one minute.
    QStringList args;
    QString graph;
    for (int round = 0; round < 3; ++round)
        for (const char* id : clipIds) {
            args << "-i" << libriVox + id + ".wav";
            graph += QString("[%1:a]").arg(args.size() / 2 - 1);
        }
    graph += "concat=n=15:v=0:a=1[out]";
    const QString minute = folder.filePath("minute.m4a");
    args << "-filter_complex" << graph << "-map" << "[out]" << "-t" << "60" << "-c:a" << "aac" << minute;
    if (!ffmpeg(args))
        return 1;

    auto start = std::chrono::steady_clock::now();
    auto words = transcribe(service, minute, 60);
    const double first = secondsSince(start);
    start = std::chrono::steady_clock::now();
    transcribe(service, minute, 60);
    const double again = secondsSince(start);
    std::printf("60 s of speech: %.2f s with model loading (%.1f x real time), %zu words; %.2f s with the model "
                "loaded (%.1f x); %zu decoders\n",
                first, 60 / first, words ? words->size() : 0, again, 60 / again, DecoderPool::parallelDecoders());

    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM"))
                std::printf("peak memory: %s\n", line.simplified().constData());

    // Word edges against the signal's speech edges, clip by clip.
    std::vector<double> starts, ends;
    for (const char* id : clipIds) {
        const QString clip = folder.filePath(QString(id) + ".m4a");
        if (!ffmpeg({"-i", libriVox + id + ".wav", "-c:a", "aac", clip}))
            return 1;
        const std::atomic<bool> never{false};
        const auto samples = decodeSpeechAudio(clip.toStdString(), never);
        const auto found = transcribe(service, clip, double(samples.size()) / speechSampleRate);
        if (!found || found->empty())
            continue;
        for (const auto& [begin, end] : speechRegions(samples)) {
            const auto nearestStart = std::min_element(found->begin(), found->end(), [&](auto& a, auto& b) {
                return std::fabs(a.start - begin) < std::fabs(b.start - begin);
            });
            const auto nearestEnd = std::min_element(found->begin(), found->end(), [&](auto& a, auto& b) {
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
