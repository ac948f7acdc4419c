// Word error rates of the same read passages wherever they sit in a movie: at its start, after
// 1.5 s of silence, after 10 s of quiet pink noise, after 10 s of silence, and as the copies of
// one long file; each through the editor's own path (the sound extracted, cut into chunks,
// recognised), with the default number of decoders and with 1 and 2; and as plain samples a
// fraction of a 10 ms frame later. Run alone: it uses every core.
//   bench_speech_placement [copies of the first passage, 72 by default] [copies of the others, 8] [--default-only]
#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/VideoProcessor.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// An audio file recognised with the pool's decoders.
Words recogniseAudio(const std::filesystem::path& audio, const std::shared_ptr<DecoderPool>& pool)
{
    const auto started = std::chrono::steady_clock::now();
    std::promise<std::vector<TranscriptionSegment>> found;
    const auto task = SpeechRecognizer(pool).recognitionTask(
        audio, [&found](std::optional<SpeechRecognitionResult> result, std::exception_ptr error) {
            if (error)
                found.set_exception(error);
            else
                found.set_value(result->segments);
        });
    Words words;
    words.segments = found.get_future().get();
    words.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return words;
}

// The sound of a movie as the editor extracts it, recognised with the pool's decoders.
Words recognise(const std::filesystem::path& movie, const std::shared_ptr<DecoderPool>& pool)
{
    VideoProcessor processor;
    const auto audio = await(processor.extractAudio(movie, [](double) {}, TaskHandle()));
    auto words = recogniseAudio(audio.url, pool);
    std::filesystem::remove(audio.url);
    return words;
}

// The passage's own samples, `copies` times after `lead` samples of silence, as a 16 kHz WAV
// file: no coding noise at all.
std::filesystem::path copiesWav(const std::filesystem::path& file, const std::vector<int16_t>& samples, int copies,
                                size_t lead = 0)
{
    const auto raw = file.string() + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        const std::vector<int16_t> silence(lead, 0);
        out.write(reinterpret_cast<const char*>(silence.data()), std::streamsize(lead * sizeof(int16_t)));
        for (int c = 0; c < copies; ++c)
            out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(int16_t)));
    }
    ffmpeg({"-f", "s16le", "-ar", std::to_string(speechSampleRate), "-ac", "1", "-i", raw, file.string()});
    std::filesystem::remove(raw);
    return file;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir folder;
    qputenv("TMPDIR", folder.path().string().c_str());
    const int firstCopies = argc > 1 ? std::atoi(argv[1]) : 72;
    const int otherCopies = argc > 2 ? std::atoi(argv[2]) : 8;

    const std::vector<Passage> passages = {{"A (0870 0880 0890 0920 0930)", {0, 1, 2, 3, 4}},
                                           {"B (0930 0920 0890 0880 0870)", {4, 3, 2, 1, 0}},
                                           {"C (0890 0920 0880)", {2, 3, 1}}};
    const auto model = *SpeechModel::installed("en-US");
    const auto defaultPool = DecoderPool::forModel(model);
    std::vector<std::pair<size_t, std::shared_ptr<DecoderPool>>> pools = {
        {defaultPool->parallelDecoders(), defaultPool},
        {1, std::make_shared<DecoderPool>(model, 1)},
        {2, std::make_shared<DecoderPool>(model, 2)}};
    if (argc > 3 && std::string(argv[3]) == "--default-only")
        pools.resize(1);
    std::printf("%zu decoders by default\n", defaultPool->parallelDecoders());

    for (size_t p = 0; p < passages.size(); ++p) {
        const auto& passage = passages[p];
        const auto text = libriVoxPassage(folder.path(), passage.clips);
        const auto& reference = text.words;
        const double length = double(text.samples.size()) / speechSampleRate;
        const double onset = text.soundStart;
        std::printf("\npassage %s: %.2f s, %zu words, sound from %.3f s\n", passage.name, length, reference.size(), onset);

        const struct {
            const char* name;
            std::string lead;
            double seconds;
        } placements[] = {{"starting the file", "", 0},
                          {"after 1.5 s of silence", "anullsrc=r=16000:cl=mono", 1.5},
                          {"after 10 s of quiet pink noise", "anoisesrc=r=16000:c=pink:a=0.01:s=7", 10},
                          {"after 10 s of silence", "anullsrc=r=16000:cl=mono", 10}};
        for (const auto& placement : placements) {
            const auto file = libriVoxMovie(folder / "placement.mp4", passage.clips, placement.lead, placement.seconds);
            std::printf("  %-32s", placement.name);
            for (const auto& [count, pool] : pools) {
                const auto words = recognise(file, pool);
                const auto texts = textsBetween(words.segments, -1, 1e9);
                const double wer = percent(wordErrors(reference, texts), reference.size());
                const double first = words.segments.empty() ? 0 : words.segments.front().timestamp - placement.seconds - onset;
                std::printf("  %zu: %5.1f %% (first word %+.3f s, %.1f s)", count, wer, first, words.seconds);
            }
            std::printf("\n");
            if (placement.seconds == 10 && placement.lead.rfind("anullsrc", 0) == 0) {
                const auto words = recognise(file, defaultPool);
                std::printf("    heard: %s\n", joined(textsBetween(words.segments, -1, 1e9)).c_str());
            }
        }

        // Plain samples after silence that does not end on the grid of 10 ms frames: the same speech
        // a fraction of a frame later.
        std::printf("  16 kHz WAV after 1.5 s and n samples of silence, n:");
        for (const size_t shift : {0, 40, 80, 120}) {
            const size_t lead = speechSampleRate * 3 / 2 + shift;
            const auto words = recogniseAudio(copiesWav(folder / "shifted.wav", text.samples, 1, lead), defaultPool);
            std::printf("  %zu: %.1f %%", shift,
                        percent(wordErrors(reference, textsBetween(words.segments, -1, 1e9)), reference.size()));
        }
        std::printf("\n");

        const int copies = p == 0 ? firstCopies : otherCopies;
        if (copies < 2)
            continue;
        // The copies of the first passage also with lossless sound in the movie (the extraction
        // still codes it as AAC) and as plain samples recognised without any extraction: how much
        // of their spread the coding noise makes.
        struct Copies {
            const char* name;
            Words words;
        };
        std::vector<Copies> runs = {
            {"AAC movie", recognise(libriVoxMovie(folder / "copies.mp4", passage.clips, "", 0, copies), defaultPool)}};
        if (p == 0) {
            runs.push_back({"PCM movie", recognise(libriVoxMovie(folder / "copies.mov", passage.clips, "", 0, copies,
                                                                 "pcm_s16le"),
                                                   defaultPool)});
            runs.push_back({"16 kHz WAV, not extracted",
                            recogniseAudio(copiesWav(folder / "copies.wav", text.samples, copies), defaultPool)});
        }
        for (const auto& [name, words] : runs) {
            std::vector<double> rates;
            for (int c = 0; c < copies; ++c)
                rates.push_back(percent(wordErrors(reference, textsBetween(words.segments, c * length, (c + 1) * length)),
                                        reference.size()));
            std::vector<double> sorted = rates;
            std::sort(sorted.begin(), sorted.end());
            std::printf("  %d copies, %s (%.0f s, %.1f s): first %.1f %%, %.1f … %.1f %% (median %.1f %%)\n   ", copies,
                        name, copies * length, words.seconds, rates.front(), sorted.front(), sorted.back(),
                        sorted[sorted.size() / 2]);
            for (double r : rates)
                std::printf(" %.1f", r);
            std::printf("\n");
        }
    }
    return 0;
}
