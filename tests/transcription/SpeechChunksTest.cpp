/*
 * Checks splitAtSilences and keepsWord on synthetic sound, without a recording or a recogniser. A
 * test describes its sound as a list of pieces, signal() turns that into samples, and the chunks
 * that come back are compared with the positions the pieces imply. A chunk has a heard range,
 * begin to end, and inside it a kept range, keepBegin to keepEnd. The tests hold that kept ranges
 * never share a sample, and that the heard range reaches past the kept one where long sound had to
 * be cut.
 */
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

// The noise generator starts from the same seed on each call and relies on 32-bit wrap-around, so
// equal pieces give equal samples on every run. Its upper 16 bits are scaled to -1 up to just
// under 1, then to the amplitude. A tone peaks at 6000, which with the hiss stays well inside
// int16_t. The tone's phase restarts with each piece.
std::vector<int16_t> signal(const std::vector<Piece>& pieces, double hissAmplitude = 20)
{
    std::vector<int16_t> samples;
    uint32_t noise = 1;
    for (const auto& piece : pieces) {
        const size_t count = size_t(piece.seconds * speechSampleRate);
        for (size_t i = 0; i < count; ++i) {
            noise = noise * 1664525 + 1013904223;
            const double hiss = (double(noise >> 16) / 32768.0 - 1) * hissAmplitude;  // a quiet room
            const double voice = piece.sound ? 6000 * std::sin(2 * M_PI * 220 * double(i) / speechSampleRate) : 0;
            samples.push_back(int16_t(voice + hiss));
        }
    }
    return samples;
}

bool isLoud(const std::vector<int16_t>& samples, size_t at) { return std::abs(samples[at]) > 1000 || std::abs(samples[at + 4]) > 1000; }

const size_t maximumPart = size_t(maximumChunkSeconds * speechSampleRate);
const size_t overlap = size_t(chunkOverlapSeconds * speechSampleRate);

// Chunks keep disjoint parts in order, each heard across its own part.
void expectOrderedParts(const std::vector<SpeechChunk>& chunks, const char* name)
{
    // Ranges are half-open, so a keepEnd equal to the next keepBegin still shares no sample. Heard
    // ranges of neighbours may overlap; that is not checked here.
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].begin, chunks[i].keepBegin) << name;
        EXPECT_LT(chunks[i].keepBegin, chunks[i].keepEnd) << name;
        EXPECT_LE(chunks[i].keepEnd, chunks[i].end) << name;
        EXPECT_LE(chunks[i].keepEnd - chunks[i].keepBegin, maximumPart) << name;
        if (i + 1 < chunks.size()) {
            EXPECT_LE(chunks[i].keepEnd, chunks[i + 1].keepBegin) << name;
        }
    }
}

// A phrase of 0.8 s words with 60 ms gaps between them.
std::vector<Piece> phrase(int words)
{
    // Words land on even indices and gaps on odd ones, with no gap before the first word or after
    // the last. 14 words last 14 * 0.8 + 13 * 0.06 = 11.98 s.
    std::vector<Piece> pieces;
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            pieces.push_back({0.06, false});
        pieces.push_back({0.8, true});
    }
    return pieces;
}

} // namespace

TEST(SpeechChunks, KeepsEverySoundOnceAndLeavesPausesOut)
{
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"phrases", {{0.5, false}, {2.5, true}, {0.4, false}, {1.5, true}, {0.3, false}, {4, true}, {0.6, false},
                     {3, true}, {0.25, false}, {2, true}, {1, false}}},
        {"long phrases", {{4.5, true}, {0.3, false}, {5, true}, {0.3, false}, {5.5, true}}},
        {"one short phrase", {{0.2, false}, {1.2, true}, {0.2, false}}},
        {"long pauses", {{3, false}, {1, true}, {8, false}, {2, true}, {5, false}}},
    };
    for (const auto& c : cases) {
        const auto samples = signal(c.pieces);
        const auto chunks = splitAtSilences(samples);
        ASSERT_FALSE(chunks.empty()) << c.name;
        expectOrderedParts(chunks, c.name);
        // Every sound is in one kept part; each part starts and ends in a pause, within 150 ms of its sound.
        size_t sounds = 0;
        for (const auto& piece : c.pieces)
            sounds += piece.sound;
        // Equal counts mean that no pause, down to the 0.25 s one, was bridged and that no sound,
        // up to the 5.5 s one, was cut.
        EXPECT_EQ(chunks.size(), sounds) << c.name;
        for (size_t at = 0; at + 4 < samples.size(); at += 40) {
            if (isLoud(samples, at)) {
                EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(),
                                        [&](const SpeechChunk& chunk) { return chunk.keepBegin <= at && at < chunk.keepEnd; }))
                    << c.name << " lost the sound at " << at;
            }
        }
        for (const auto& chunk : chunks) {
            // With borders in pauses no word can straddle them, so nothing is heard beyond the
            // kept part.
            EXPECT_EQ(chunk.begin, chunk.keepBegin) << c.name;
            EXPECT_EQ(chunk.end, chunk.keepEnd) << c.name;
            // 10 ms more than the 150 ms allowed, so that the probe lands inside the sound and not
            // on its edge.
            const size_t margin = size_t(0.16 * speechSampleRate);
            // A chunk that starts with the recording has no pause before it: "long phrases" begins
            // and ends with sound. The same holds for the end below.
            if (chunk.begin > 0) {
                EXPECT_FALSE(isLoud(samples, chunk.begin)) << c.name << " starts at " << chunk.begin;
                EXPECT_TRUE(isLoud(samples, chunk.begin + margin)) << c.name << ": " << chunk.begin << " is far from its sound";
            }
            if (chunk.end < samples.size()) {
                EXPECT_FALSE(isLoud(samples, chunk.end)) << c.name << " ends at " << chunk.end;
                EXPECT_TRUE(isLoud(samples, chunk.end - margin)) << c.name << ": " << chunk.end << " is far from its sound";
            }
        }
    }
}

TEST(SpeechChunks, LongUtterancesAreCutInTheirGapsAndHeardPastTheCuts)
{
    // 12 s of words with 60 ms gaps (one of 120 ms after the fifth word), and 25 s of unbroken sound.
    auto words = phrase(14);
    // Index 8 is the fifth word, so index 9 is the gap after it. It begins at 5 * 0.8 + 4 * 0.06 =
    // 4.24 s.
    words[9].seconds = 0.12;
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {{"words", words}, {"unbroken", {{25, true}}}};
    for (const auto& c : cases) {
        const auto samples = signal(c.pieces);
        const auto chunks = splitAtSilences(samples);
        ASSERT_GE(chunks.size(), 2u) << c.name;
        expectOrderedParts(chunks, c.name);
        EXPECT_EQ(chunks.front().begin, 0u) << c.name;
        EXPECT_EQ(chunks.back().end, samples.size()) << c.name;
        // Neighbours meet exactly at the cut, and each hears `overlap` samples beyond it. A word
        // that lies across the cut is therefore heard by both sides, and keepsWord has to settle
        // which one keeps it.
        for (size_t i = 0; i + 1 < chunks.size(); ++i) {
            const size_t cut = chunks[i].keepEnd;
            EXPECT_EQ(cut, chunks[i + 1].keepBegin) << c.name;
            EXPECT_EQ(chunks[i].end, cut + overlap) << c.name;
            EXPECT_EQ(chunks[i + 1].begin, cut - overlap) << c.name;
            // Every part but the last must keep at least one second; the last holds whatever
            // remains and is not checked.
            EXPECT_GE(chunks[i].keepEnd - chunks[i].keepBegin, size_t(speechSampleRate)) << c.name;
        }
    }
    // The first cut of the words lies in the middle of the widest gap, 4.24 to 4.36 s; the others in gaps too.
    const auto samples = signal(words);
    const auto chunks = splitAtSilences(samples);
    EXPECT_NEAR(double(chunks[0].keepEnd) / speechSampleRate, 4.30, 0.011);
    for (size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_FALSE(isLoud(samples, chunks[i].keepEnd)) << "cut at " << chunks[i].keepEnd;
}

TEST(SpeechChunks, AWordNextToACutIsKeptOnce)
{
    // The two parts of the words around their first cut (4.30 s), and how each may place one word
    // (start, length in seconds): the recogniser puts the edges of a word a frame or two apart in
    // parts that begin at different places.
    const auto chunks = splitAtSilences(signal(phrase(14)));
    ASSERT_GE(chunks.size(), 2u);
    // The word times below are set relative to this cut and count from the start of the recording,
    // not of the chunk, so they move along if the cut does.
    const double cut = double(chunks[0].keepEnd) / speechSampleRate;
    const struct {
        const char* name;
        double firstStart, secondStart, length;
    } cases[] = {
        {"starting on the cut", cut - 0.01, cut + 0.01, 0.25},
        {"placed earlier by the first part", cut - 0.03, cut, 0.2},
        {"placed earlier by the second part", cut + 0.02, cut - 0.01, 0.3},
        {"ending at the cut", cut - 0.3, cut - 0.28, 0.29},
        {"well before the cut", cut - 1, cut - 1, 0.4},
        {"well after the cut", cut + 0.1, cut + 0.1, 0.3},
    };
    for (const auto& c : cases) {
        // 0 would mean a lost word and 2 a doubled one. Comparing only the start with the cut
        // would fail here: in the first case the starts lie 0.01 s before and after it, so both
        // parts would keep the word. The middle of the word is on the same side for both parts in
        // every case, 0.115 and 0.135 s past the cut in the first one.
        const int kept = int(keepsWord(chunks[0], c.firstStart, c.length)) + int(keepsWord(chunks[1], c.secondStart, c.length));
        EXPECT_EQ(kept, 1) << "a word " << c.name;
    }
}

TEST(SpeechChunks, TheSameSoundIsCutTheSameWayWhereverItLies)
{
    auto reading = std::vector<Piece>{{0.5, false}, {2, true}, {0.35, false}};
    const auto words = phrase(8);
    reading.insert(reading.end(), words.begin(), words.end());
    reading.insert(reading.end(), {{0.4, false}, {1.5, true}, {0.5, false}});
    const auto alone = signal(reading);
    const auto expected = splitAtSilences(alone);
    // The reading holds three utterances, so four chunks mean that the 6.82 s phrase in the middle
    // was cut as well. Without a cut inside it the comparison below would show less.
    ASSERT_GE(expected.size(), 4u);

    const auto after = [&](std::vector<int16_t> lead) {
        lead.insert(lead.end(), alone.begin(), alone.end());
        return lead;
    };
    const struct {
        const char* name;
        std::vector<int16_t> samples;
        size_t offset;  // of the reading
    } cases[] = {
        {"after 10 s of digital silence", after(std::vector<int16_t>(10 * speechSampleRate, 0)), 10 * speechSampleRate},
        {"after 10 s of quiet noise", after(signal({{10, false}}, 150)), 10 * speechSampleRate},
        {"after 1.5 s of silence", after(std::vector<int16_t>(speechSampleRate * 3 / 2, 0)), speechSampleRate * 3 / 2},
        {"second of two", after(alone), alone.size()},
    };
    for (const auto& c : cases) {
        const auto chunks = splitAtSilences(c.samples);
        std::vector<SpeechChunk> found;
        // Chunks that begin before the reading, such as those of the first reading in "second of
        // two", are dropped. The rest are shifted back by the offset, so they can be compared with
        // `expected` sample by sample, with no tolerance.
        for (const auto& chunk : chunks)
            if (chunk.keepBegin >= c.offset)
                found.push_back({chunk.begin - c.offset, chunk.end - c.offset, chunk.keepBegin - c.offset,
                                 chunk.keepEnd - c.offset});
        ASSERT_EQ(found.size(), expected.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].begin, expected[i].begin) << c.name << " chunk " << i;
            EXPECT_EQ(found[i].end, expected[i].end) << c.name << " chunk " << i;
            EXPECT_EQ(found[i].keepBegin, expected[i].keepBegin) << c.name << " chunk " << i;
            EXPECT_EQ(found[i].keepEnd, expected[i].keepEnd) << c.name << " chunk " << i;
        }
    }
}

TEST(SpeechChunks, SilenceGivesNoChunks)
{
    EXPECT_TRUE(splitAtSilences(std::vector<int16_t>(5 * speechSampleRate, 0)).empty());
    // Twelve seconds of nothing but the default hiss, with an amplitude of 20, count as silence
    // too.
    EXPECT_TRUE(splitAtSilences(signal({{12, false}})).empty());
    // Steady noise is not silence: it is recognised (and cut) like any other sound.
    std::vector<int16_t> hum(12 * speechSampleRate);
    // A steady tone with an amplitude of 300 and no pause to measure it against.
    for (size_t i = 0; i < hum.size(); ++i)
        hum[i] = int16_t(300 * std::sin(double(i)));
    EXPECT_FALSE(splitAtSilences(hum).empty());
    EXPECT_TRUE(splitAtSilences({}).empty());
    // 100 samples are 6.25 ms at 16 kHz and give no chunk, even at a level of 3000.
    EXPECT_TRUE(splitAtSilences(std::vector<int16_t>(100, 3000)).empty());
}
