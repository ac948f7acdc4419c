/*
 * Turns the recorded clips and their transcription file into test material, and counts the word
 * errors between two word lists. The transcription is parsed anew on each libriVoxClips() call,
 * and the movie and passage builders pick clips from the result by position. Joined files come
 * from one ffmpeg call, where the order of the -i options fixes the input numbers that the filter
 * graph refers to. The passage is also decoded back into samples, so sound and reference words
 * follow the same clip order.
 */
#include "LibriVox.h"

#include "Fixtures.h"
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechChunks.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

namespace korvani::test {

namespace {
const std::filesystem::path folder = "/usr/share/pocketsphinx/test/data/librivox";
}

std::vector<LibriVoxClip> libriVoxClips()
{
    // Lines read "<s> words … </s> (file id)".
    std::vector<LibriVoxClip> clips;
    // If the file cannot be opened, the loop reads nothing and the list comes back empty.
    std::ifstream transcription(folder / "transcription");
    for (std::string line; std::getline(transcription, line);) {
        // The search runs from the right, so an earlier bracket among the words is not taken for
        // the file id. "<s> a b </s> (x-1)" gives x-1.wav and the words a and b.
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        LibriVoxClip clip;
        clip.wav = folder / (line.substr(open + 1, close - open - 1) + ".wav");
        std::istringstream words(line.substr(0, open));
        for (std::string word; words >> word;)
            if (word != "<s>" && word != "</s>")
                clip.words.push_back(word);
        clips.push_back(std::move(clip));
    }
    return clips;
}

std::vector<std::filesystem::path> libriVoxM4a(const std::filesystem::path& target)
{
    std::vector<std::filesystem::path> files;
    for (const auto& clip : libriVoxClips()) {
        const auto file = target / (clip.wav.stem().string() + ".m4a");
        ffmpeg({"-i", clip.wav.string(), "-c:a", "aac", "-b:a", "96k", file.string()});
        files.push_back(file);
    }
    return files;
}

std::filesystem::path libriVoxConcatenation(const std::filesystem::path& target, int rounds)
{
    std::vector<std::string> args;
    int inputs = 0;
    for (int round = 0; round < rounds; ++round)
        for (const auto& clip : libriVoxClips()) {
            args.insert(args.end(), {"-i", clip.wav.string()});
            ++inputs;
        }
    std::string graph;
    for (int i = 0; i < inputs; ++i)
        graph += "[" + std::to_string(i) + ":a]";
    // Two clips in two rounds give [0:a][1:a][2:a][3:a]concat=n=4:v=0:a=1[out]; n has to equal the
    // number of labels before it.
    graph += "concat=n=" + std::to_string(inputs) + ":v=0:a=1[out]";
    const auto file = target / ("librivox-x" + std::to_string(rounds) + ".m4a");
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-c:a", "aac", "-b:a", "96k", file.string()});
    ffmpeg(args);
    return file;
}

std::filesystem::path libriVoxMovie(const std::filesystem::path& file, const std::vector<size_t>& order,
                                    const std::string& lead, double leadSeconds, int copies,
                                    const std::string& audioCodec)
{
    const auto clips = libriVoxClips();
    // The picture has to outlast the sound, because -shortest ends the movie with the stream that
    // stops first. Five clips after a 10 s lead get 10 + 1 + 5 * 8 = 51 s of picture.
    double seconds = leadSeconds + 1;
    std::vector<std::string> args;
    std::string graph;
    int inputs = 0;
    if (!lead.empty()) {
        args.insert(args.end(), {"-f", "lavfi", "-t", std::to_string(leadSeconds), "-i", lead});
        graph += "[0:a]";
        ++inputs;
    }
    for (int copy = 0; copy < copies; ++copy)
        for (size_t clip : order) {
            args.insert(args.end(), {"-i", clips.at(clip).wav.string()});
            graph += "[" + std::to_string(inputs++) + ":a]";
            seconds += 8;  // no clip is longer
        }
    graph += "concat=n=" + std::to_string(inputs) + ":v=0:a=1[a]";
    // The picture is added after the last sound input, so `inputs`, which does not count it, is
    // its index.
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=black:size=160x90:rate=5:duration=" + std::to_string(seconds),
                             "-filter_complex", graph, "-map", std::to_string(inputs) + ":v", "-map", "[a]", "-c:v",
                             "libx264", "-preset", "ultrafast", "-c:a", audioCodec, "-ar", "48000", "-ac", "2", "-shortest",
                             file.string()});
    ffmpeg(args);
    return file;
}

LibriVoxPassage libriVoxPassage(const std::filesystem::path& folder, const std::vector<size_t>& order)
{
    const auto clips = libriVoxClips();
    LibriVoxPassage passage;
    std::vector<std::string> args;
    std::string graph;
    for (size_t i = 0; i < order.size(); ++i) {
        args.insert(args.end(), {"-i", clips.at(order[i]).wav.string()});
        graph += "[" + std::to_string(i) + ":a]";
        const auto& words = clips.at(order[i]).words;
        passage.words.insert(passage.words.end(), words.begin(), words.end());
    }
    const auto wav = folder / "passage.wav";
    graph += "concat=n=" + std::to_string(order.size()) + ":v=0:a=1[a]";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[a]", wav.string()});
    ffmpeg(args);
    const std::atomic<bool> never{false};
    passage.samples = decodeSpeechAudio(wav, never);
    const auto levels = frameLevels(passage.samples);
    const double threshold = silenceThreshold(levels);
    // If no frame rises above the threshold, `first` is the end and soundStart becomes the length
    // of all frames.
    const auto first = std::find_if(levels.begin(), levels.end(), [&](double level) { return level > threshold; });
    passage.soundStart = double(first - levels.begin()) * double(samplesPerLevelFrame) / speechSampleRate;
    std::filesystem::remove(wav);
    return passage;
}

// Edit distance kept in a single row: after round i, row[j] is the distance between the first i
// reference words and the first j hypothesis words. For "a b" against "a c c" the row goes from 0
// 1 2 3 to 1 0 1 2 to 2 1 1 2, so the result is 2. If one list is empty, the result is the length
// of the other.
size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis)
{
    std::vector<size_t> row(hypothesis.size() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= reference.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= hypothesis.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace korvani::test
