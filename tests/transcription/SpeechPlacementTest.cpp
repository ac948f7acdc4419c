/*
 * Runs real recognition on the same speech at different places in a movie and with different
 * numbers of decoders, and expects the words to stay the same. The suite set-up does the slow work
 * once: it builds each movie, extracts its audio and transcribes it. The tests then only read the
 * shared placements, and the first of them, the speech without a lead, is the yardstick for the
 * others.
 */
#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/SpeechService.h"
#include "transcription/VideoProcessor.h"

#include <gtest/gtest.h>

#include <future>

using namespace korvani;
using namespace korvani::test;

namespace {

// The five recorded clips read one after another (24.7 s, 71 words), in movies that hold them at
// their start, after 10 s of silence and after 10 s of quiet noise, each extracted once.
class SpeechPlacementTest : public ::testing::Test {
protected:
    struct Placement {
        const char* name;
        double lead;
        std::filesystem::path audio;
        std::vector<SpeechSegment> words;  // as the service recognises them
    };

    static void SetUpTestSuite()
    {
        folder = new TempDir;
        // The clip order has to match that of the movies below, since passage->words is the
        // reference for all of them.
        passage = new LibriVoxPassage(libriVoxPassage(folder->path(), {0, 1, 2, 3, 4}));
        placements = new std::vector<Placement>{
            {"at the start", 0, {}, {}},
            {"after silence", 10, {}, {}},
            {"after noise", 10, {}, {}},
        };
        // Matched to the placements by index, so both lists must change together. The first is
        // empty and adds no lead input; the noise has a fixed seed and is the same on every run.
        const char* leads[] = {"", "anullsrc=r=16000:cl=mono", "anoisesrc=r=16000:c=pink:a=0.01:s=7"};
        VideoProcessor processor;
        SpeechService service;
        for (size_t i = 0; i < placements->size(); ++i) {
            auto& placement = (*placements)[i];
            const auto movie = libriVoxMovie(folder->path() / ("placement-" + std::to_string(i) + ".mp4"),
                                             {0, 1, 2, 3, 4}, leads[i], placement.lead);
            const auto audio = await(processor.extractAudio(movie, [](double) {}, TaskHandle()));
            placement.audio = audio.url;
            placement.words = await(service.transcribe(audio.url, audio.duration, "en-US", [](double) {}, TaskHandle()));
        }
    }
    static void TearDownTestSuite()
    {
        // The audio files lie where the extractor put them, so they are removed by their own paths
        // while `placements` still exists.
        for (const auto& placement : *placements)
            std::filesystem::remove(placement.audio);
        delete placements;
        delete passage;
        delete folder;
    }

    static double wordErrorRate(const std::vector<SpeechSegment>& words)
    {
        std::vector<std::string> texts;
        for (const auto& word : words)
            texts.push_back(word.text);
        // Insertions count as errors too, so the rate can exceed 1.
        return double(wordErrors(passage->words, texts)) / double(passage->words.size());
    }

    static inline TempDir* folder = nullptr;
    static inline LibriVoxPassage* passage = nullptr;
    static inline std::vector<Placement>* placements = nullptr;
};

} // namespace

TEST_F(SpeechPlacementTest, TheSameSpeechGivesTheSameWordsAfterSilenceOrNoise)
{
    const auto& alone = placements->front();
    const double aloneRate = wordErrorRate(alone.words);
    for (const auto& placement : *placements) {
        const double rate = wordErrorRate(placement.words);
        std::printf("word error rate %s: %.1f %%\n", placement.name, rate * 100);
        EXPECT_LE(rate, 0.25) << placement.name;
        // With 71 words one error is about 0.014, so a placement may differ from the yardstick by
        // one error but not by two. The limit of 0.25 above allows 17 errors.
        EXPECT_NEAR(rate, aloneRate, 0.02) << placement.name;
        // Nothing is heard in the silence or noise, and the first word starts with its sound.
        ASSERT_FALSE(placement.words.empty()) << placement.name;
        // soundStart was measured on the passage without a lead, so the lead is added; 0.03 s is
        // the slack for an early word edge.
        EXPECT_GE(placement.words.front().start, placement.lead + passage->soundStart - 0.03) << placement.name;
    }
}

TEST_F(SpeechPlacementTest, TheWordsDoNotDependOnTheNumberOfDecoders)
{
    const auto& alone = placements->front();
    const auto model = *SpeechModel::installed("en-US");
    for (const size_t decoders : {1, 2}) {
        const SpeechRecognizer recognizer(std::make_shared<DecoderPool>(model, decoders));
        // The handler must answer exactly once, as a second answer to the promise would throw.
        // get() blocks this thread without running anything posted to it, so the answer has to
        // come from another thread. An error is rethrown by get() and fails the test.
        std::promise<std::vector<TranscriptionSegment>> found;
        const auto task = recognizer.recognitionTask(
            alone.audio, [&found](std::optional<SpeechRecognitionResult> result, std::exception_ptr error) {
                if (error)
                    found.set_exception(error);
                else
                    found.set_value(result->segments);
            });
        const auto words = found.get_future().get();
        ASSERT_EQ(words.size(), alone.words.size()) << decoders << " decoders";
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].substring, alone.words[i].text) << decoders << " decoders, word " << i;
            // Both the texts and the start times must agree with what the service found, so the
            // way work is shared among decoders may not show in the result.
            EXPECT_DOUBLE_EQ(words[i].timestamp, alone.words[i].start) << decoders << " decoders, word " << i;
        }
    }
}
