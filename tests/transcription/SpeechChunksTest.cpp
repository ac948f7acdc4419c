#include "transcription/SpeechAudio.h"
#include "transcription/SpeechChunks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvani;

namespace {

// Tone bursts (speech stand-ins) of the given lengths in seconds, separated by pauses.
struct Piece {
    double seconds;
    bool sound;
};

std::vector<int16_t> signal(const std::vector<Piece>& pieces)
{
    std::vector<int16_t> samples;
    uint32_t noise = 1;
    for (const auto& piece : pieces) {
        const size_t count = size_t(piece.seconds * speechSampleRate);
        for (size_t i = 0; i < count; ++i) {
            noise = noise * 1664525 + 1013904223;
            const double hiss = double(int(noise >> 16) % 40 - 20);  // a quiet room
            const double voice = piece.sound ? 6000 * std::sin(2 * M_PI * 220 * double(i) / speechSampleRate) : 0;
            samples.push_back(int16_t(voice + hiss));
        }
    }
    return samples;
}

bool isLoud(const std::vector<int16_t>& samples, size_t at) { return std::abs(samples[at]) > 1000 || std::abs(samples[at + 4]) > 1000; }

} // namespace

TEST(SpeechChunks, CutsOnlyInPausesAndKeepsEverySound)
{
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"phrases", {{0.5, false}, {2.5, true}, {0.4, false}, {1.5, true}, {0.3, false}, {4, true}, {0.6, false},
                     {3, true}, {0.25, false}, {2, true}, {1, false}}},
        {"long phrases", {{4.5, true}, {0.3, false}, {5, true}, {0.3, false}, {5.5, true}}},
        {"one short phrase", {{0.2, false}, {1.2, true}, {0.2, false}}},
    };
    for (const auto& c : cases) {
        const auto samples = signal(c.pieces);
        const auto chunks = splitAtSilences(samples, 8);
        ASSERT_FALSE(chunks.empty()) << c.name;
        // Chunks follow one another without gaps, and every cut lies in a pause.
        EXPECT_EQ(chunks.front().begin, 0u) << c.name;
        EXPECT_EQ(chunks.back().end, samples.size()) << c.name;
        for (size_t i = 0; i + 1 < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].end, chunks[i + 1].begin) << c.name;
            EXPECT_FALSE(isLoud(samples, chunks[i].end)) << c.name << " cut at " << chunks[i].end;
            EXPECT_LE(chunks[i].end - chunks[i].begin, size_t(maximumChunkSeconds * speechSampleRate)) << c.name;
        }
    }
}

TEST(SpeechChunks, UnbrokenSoundIsCutIntoBoundedChunks)
{
    const auto samples = signal({{25, true}});
    const auto chunks = splitAtSilences(samples, 8);
    ASSERT_GE(chunks.size(), 3u);
    size_t covered = 0;
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.begin, covered);
        EXPECT_GE(chunk.end - chunk.begin, size_t(minimumChunkSeconds * speechSampleRate));
        EXPECT_LE(chunk.end - chunk.begin, size_t(maximumChunkSeconds * speechSampleRate));
        covered = chunk.end;
    }
    EXPECT_EQ(covered, samples.size());
}

TEST(SpeechChunks, SilenceGivesNoChunks)
{
    EXPECT_TRUE(splitAtSilences(std::vector<int16_t>(5 * speechSampleRate, 0), 8).empty());
    EXPECT_TRUE(splitAtSilences(signal({{12, false}}), 8).empty());
    // Steady noise is not silence: it is recognised (and cut) like any other sound.
    std::vector<int16_t> hum(12 * speechSampleRate);
    for (size_t i = 0; i < hum.size(); ++i)
        hum[i] = int16_t(300 * std::sin(double(i)));
    EXPECT_FALSE(splitAtSilences(hum, 8).empty());
    EXPECT_TRUE(splitAtSilences({}, 8).empty());
    EXPECT_TRUE(splitAtSilences(std::vector<int16_t>(100, 3000), 8).empty());
}

TEST(SpeechChunks, ChunksFitTheNumberOfDecoders)
{
    // Fluent reading: phrases of 0.7 to 1.0 s between pauses of 0.3 s.
    const auto reading = [](double seconds) {
        std::vector<Piece> pieces;
        for (double at = 0, phrase = 0.7; at < seconds; at += phrase + 0.3, phrase = phrase >= 1.0 ? 0.7 : phrase + 0.1)
            pieces.insert(pieces.end(), {{phrase, true}, {0.3, false}});
        return signal(pieces);
    };
    const struct {
        double seconds;
        size_t decoders;
        size_t chunks;
    } cases[] = {
        {25, 8, 8},  // one chunk for each decoder
        {12, 4, 4},
        {5, 2, 2},
        {10, 8, 4},  // no chunk near the minimum length: some decoders stay out
        {3, 8, 1},
    };
    for (const auto& c : cases) {
        const auto samples = reading(c.seconds);
        const auto chunks = splitAtSilences(samples, c.decoders);
        EXPECT_EQ(chunks.size(), c.chunks) << c.seconds << " s for " << c.decoders;
        const double even = double(samples.size()) / double(speechSampleRate) / double(chunks.size());
        for (const auto& chunk : chunks) {
            const double seconds = double(chunk.end - chunk.begin) / speechSampleRate;
            EXPECT_NEAR(seconds, even, 1.3) << c.seconds << " s for " << c.decoders;
            if (chunk.begin > 0) {
                EXPECT_FALSE(isLoud(samples, chunk.begin)) << c.seconds << " s for " << c.decoders;
            }
        }
    }
}
