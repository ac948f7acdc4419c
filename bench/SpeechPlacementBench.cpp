// Word error rates of the same read passages wherever they sit in a movie: at its start, after
// 1.5 s of silence, after 10 s of quiet pink noise, after 10 s of silence, and as the copies of
// one long file; each through the editor's own path (the sound extracted, cut into chunks,
// recognised), with the default number of decoders and with 1 and 2. Run alone: it uses every core.
//   bench_speech_placement [copies of the first passage, 72 by default] [copies of the others, 8]
#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechChunks.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/VideoProcessor.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

using namespace korvani;
using namespace korvani::test;

namespace {

struct Passage {
    const char* name;
    std::vector<size_t> clips;  // indices into libriVoxClips()
};

struct Words {
    std::vector<TranscriptionSegment> segments;
    double seconds = 0;  // recognition time
};

// The sound of a movie as the editor extracts it, recognised with the pool's decoders.
Words recognise(const std::filesystem::path& movie, const std::shared_ptr<DecoderPool>& pool)
{
    VideoProcessor processor;
    const auto audio = await(processor.extractAudio(movie, [](double) {}, TaskHandle()));
    const auto started = std::chrono::steady_clock::now();
    std::promise<std::vector<TranscriptionSegment>> found;
    const auto task = SpeechRecognizer(pool).recognitionTask(
        audio.url, [&found](std::optional<SpeechRecognitionResult> result, std::exception_ptr error) {
            if (error)
                found.set_exception(error);
            else
                found.set_value(result->segments);
        });
    Words words;
    words.segments = found.get_future().get();
    words.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::filesystem::remove(audio.url);
    return words;
}

std::vector<std::string> textsBetween(const std::vector<TranscriptionSegment>& words, double from, double to)
{
    std::vector<std::string> texts;
    for (const auto& word : words)
        if (word.timestamp >= from && word.timestamp < to)
            texts.push_back(word.substring);
    return texts;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

double percent(size_t errors, size_t words) { return 100.0 * double(errors) / double(words); }

// A movie (a small black picture and AAC at 48 kHz, as phones record) of `lead` then the passage `copies` times.
std::filesystem::path movie(const std::filesystem::path& folder, const std::string& name,
                            const std::filesystem::path& passage, const std::string& lead, double leadSeconds,
                            int copies, double passageSeconds)
{
    const auto file = folder / (name + ".mp4");
    const double seconds = leadSeconds + copies * passageSeconds;
    std::vector<std::string> args{"-f", "lavfi", "-i", "color=black:size=160x90:rate=5:duration=" + std::to_string(seconds + 1)};
    std::string graph;
    int inputs = 0;
    if (!lead.empty()) {
        args.insert(args.end(), {"-f", "lavfi", "-t", std::to_string(leadSeconds), "-i", lead});
        graph += "[1:a]";
        ++inputs;
    }
    for (int c = 0; c < copies; ++c) {
        args.insert(args.end(), {"-i", passage.string()});
        graph += "[" + std::to_string(inputs + 1) + ":a]";
        ++inputs;
    }
    graph += "concat=n=" + std::to_string(inputs) + ":v=0:a=1[a]";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset",
                             "ultrafast", "-c:a", "aac", "-ar", "48000", "-ac", "2", "-shortest", file.string()});
    ffmpeg(args);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir folder;
    qputenv("TMPDIR", folder.path().string().c_str());
    const int firstCopies = argc > 1 ? std::atoi(argv[1]) : 72;
    const int otherCopies = argc > 2 ? std::atoi(argv[2]) : 8;

    const auto clips = libriVoxClips();
    const std::vector<Passage> passages = {{"A (0870 0880 0890 0920 0930)", {0, 1, 2, 3, 4}},
                                           {"B (0930 0920 0890 0880 0870)", {4, 3, 2, 1, 0}},
                                           {"C (0890 0920 0880)", {2, 3, 1}}};
    const auto model = *SpeechModel::installed("en-US");
    const auto defaultPool = DecoderPool::forModel(model);
    std::vector<std::pair<size_t, std::shared_ptr<DecoderPool>>> pools = {
        {defaultPool->parallelDecoders(), defaultPool},
        {1, std::make_shared<DecoderPool>(model, 1)},
        {2, std::make_shared<DecoderPool>(model, 2)}};
    std::printf("%zu decoders by default\n", defaultPool->parallelDecoders());

    for (size_t p = 0; p < passages.size(); ++p) {
        const auto& passage = passages[p];
        std::vector<std::string> reference;
        std::vector<std::string> args;
        std::string graph;
        for (size_t i = 0; i < passage.clips.size(); ++i) {
            args.insert(args.end(), {"-i", clips[passage.clips[i]].wav.string()});
            graph += "[" + std::to_string(i) + ":a]";
            reference.insert(reference.end(), clips[passage.clips[i]].words.begin(), clips[passage.clips[i]].words.end());
        }
        const auto wav = folder / ("passage-" + std::to_string(p) + ".wav");
        graph += "concat=n=" + std::to_string(passage.clips.size()) + ":v=0:a=1[a]";
        args.insert(args.end(), {"-filter_complex", graph, "-map", "[a]", wav.string()});
        ffmpeg(args);
        const std::atomic<bool> never{false};
        const auto samples = decodeSpeechAudio(wav, never);
        const double length = double(samples.size()) / speechSampleRate;
        const auto levels = frameLevels(samples);
        const double threshold = silenceThreshold(levels);
        const double onset = double(std::find_if(levels.begin(), levels.end(), [&](double l) { return l > threshold; }) -
                                    levels.begin()) * samplesPerLevelFrame / speechSampleRate;
        std::printf("\npassage %s: %.2f s, %zu words, sound from %.3f s\n", passage.name, length, reference.size(), onset);

        const struct {
            const char* name;
            std::string lead;
            double seconds;
        } placements[] = {{"starting the file", "", 0},
                          {"after 1.5 s of silence", "anullsrc=r=16000:cl=mono", 1.5},
                          {"after 10 s of quiet pink noise", "anoisesrc=r=16000:c=pink:a=0.01:s=7", 10},
                          {"after 10 s of silence", "anullsrc=r=16000:cl=mono", 10}};
        std::vector<double> alone;
        for (const auto& placement : placements) {
            const auto file = movie(folder.path(), "placement", wav, placement.lead, placement.seconds, 1, length);
            std::printf("  %-32s", placement.name);
            for (const auto& [count, pool] : pools) {
                const auto words = recognise(file, pool);
                const auto texts = textsBetween(words.segments, -1, 1e9);
                const double wer = percent(wordErrors(reference, texts), reference.size());
                if (count == pools.front().first)
                    alone.push_back(wer);
                const double first = words.segments.empty() ? 0 : words.segments.front().timestamp - placement.seconds - onset;
                std::printf("  %zu: %5.1f %% (first word %+.3f s, %.1f s)", count, wer, first, words.seconds);
            }
            std::printf("\n");
            if (placement.seconds == 10 && placement.lead.rfind("anullsrc", 0) == 0) {
                const auto words = recognise(file, defaultPool);
                std::printf("    heard: %s\n", joined(textsBetween(words.segments, -1, 1e9)).c_str());
            }
        }

        const int copies = p == 0 ? firstCopies : otherCopies;
        if (copies > 1) {
            const auto file = movie(folder.path(), "copies", wav, "", 0, copies, length);
            const auto words = recognise(file, defaultPool);
            std::vector<double> rates;
            for (int c = 0; c < copies; ++c)
                rates.push_back(percent(wordErrors(reference, textsBetween(words.segments, c * length, (c + 1) * length)),
                                        reference.size()));
            std::vector<double> sorted = rates;
            std::sort(sorted.begin(), sorted.end());
            std::printf("  %d copies (%.0f s, %.1f s): first %.1f %%, %.1f … %.1f %% (median %.1f %%)\n", copies,
                        copies * length, words.seconds, rates.front(), sorted.front(), sorted.back(),
                        sorted[sorted.size() / 2]);
        }
    }
    return 0;
}
