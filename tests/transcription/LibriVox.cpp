#include "LibriVox.h"

#include "Fixtures.h"

#include <algorithm>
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
    std::ifstream transcription(folder / "transcription");
    for (std::string line; std::getline(transcription, line);) {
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
    graph += "concat=n=" + std::to_string(inputs) + ":v=0:a=1[out]";
    const auto file = target / ("librivox-x" + std::to_string(rounds) + ".m4a");
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-c:a", "aac", "-b:a", "96k", file.string()});
    ffmpeg(args);
    return file;
}

size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis)
{
    std::vector<size_t> row(hypothesis.size() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= reference.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= hypothesis.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace korvani::test
