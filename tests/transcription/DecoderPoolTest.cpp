#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechAudio.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/SpeechService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

using namespace korvani;
using namespace korvani::test;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool measuresResidentMemory = false;  // the sanitizer's allocator keeps freed memory in quarantine
#else
constexpr bool measuresResidentMemory = true;
#endif

// How long the pool's threads may take to load or free decoders: seconds under the sanitizers on
// a busy machine. The waits end as soon as they have.
constexpr auto poolWork = 30s;

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

const SpeechModel& english()
{
    static const SpeechModel model = *SpeechModel::installed("en-US");
    return model;
}

} // namespace

TEST(DecoderPool, GivesItsDecodersBackOnceTheLastReservationEnds)
{
    const auto pool = std::make_shared<DecoderPool>(english());
    const double before = residentMegabytes();
    const size_t count = std::min<size_t>(3, pool->parallelDecoders());

    auto first = pool->reserve(count);
    EXPECT_EQ(pool->decoderCount(), count);  // loading on the pool's threads
    auto second = pool->reserve(count);
    EXPECT_EQ(pool->decoderCount(), count) << "a second reservation loads the same decoders again";
    std::vector<std::unique_ptr<PocketSphinxDecoder>> lent;
    for (size_t i = 0; i < count; ++i)
        lent.push_back(pool->acquire());
    const double loaded = residentMegabytes();
    for (auto& decoder : lent)
        pool->release(std::move(decoder));

    first.reset();
    EXPECT_EQ(pool->decoderCount(), count) << "still reserved";
    lent.clear();
    lent.push_back(pool->acquire());
    second.reset();
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 1; }, poolWork)) << "only the lent decoder is left";
    pool->release(std::move(lent.back()));
    EXPECT_EQ(pool->decoderCount(), 0u) << "freed on its way back";

    if (measuresResidentMemory) {
        EXPECT_GT(loaded - before, 50.0 * double(count));
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 60; }, poolWork))
            << before << " MB before, " << loaded << " MB loaded, " << residentMegabytes() << " MB after";
    }
}

TEST(DecoderPool, TranscriptionGivesTheModelBack)
{
    TempDir folder;
    const auto clips = libriVoxM4a(folder.path());
    const auto pool = DecoderPool::forModel(english());
    SpeechService service;
    ASSERT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, poolWork));
    const double before = residentMegabytes();

    // As the editor runs it: the model loads during the extraction, and the run ends with the words.
    auto warmUp = service.warmUp("en-US");
    EXPECT_EQ(pool->decoderCount(), (pool->parallelDecoders() + 1) / 2);
    const auto words = await(service.transcribe(clips.front(), 7.1, "en-US", [](double) {}, TaskHandle()));
    EXPECT_GT(words.size(), 5u);
    const double peak = residentMegabytes();
    EXPECT_GT(pool->decoderCount(), 0u) << "kept while the run holds the warm-up";
    warmUp.reset();
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, poolWork));
    if (measuresResidentMemory) {
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 150; }, poolWork))
            << before << " MB before, " << peak << " MB at the end, " << residentMegabytes() << " MB after";
    }

    // Without a warm-up the recognition reserves the decoders itself, for its own length.
    await(service.transcribe(clips.front(), 7.1, "en-US", [](double) {}, TaskHandle()));
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, poolWork));
    if (measuresResidentMemory) {
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 150; }, poolWork)) << residentMegabytes() << " MB after";
    }

    // A locale without a model has nothing to warm up.
    EXPECT_EQ(service.warmUp("de-DE"), nullptr);
}

// Each run loads and frees every decoder; what one run's threads leave in glibc's arenas (once in
// a few runs a decoder's 40 MB) must not stay resident until the next run.
TEST(DecoderPool, RunAfterRunGivesTheWholeModelBack)
{
    if (!measuresResidentMemory)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
    TempDir folder;
    const auto passage = libriVoxConcatenation(folder.path(), 1);
    const auto pool = DecoderPool::forModel(english());
    SpeechService service;
    const auto transcribe = [&] {
        const auto words = await(service.transcribe(passage, 24.7, "en-US", [](double) {}, TaskHandle()));
        EXPECT_GT(words.size(), 50u);
        return spinUntil([&] { return pool->decoderCount() == 0; }, poolWork);
    };
    ASSERT_TRUE(transcribe());  // the first run also reads what stays for the process's life
    const double before = residentMegabytes();
    for (int run = 1; run <= 6; ++run) {
        ASSERT_TRUE(transcribe());
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 25; }, 2s))
            << "run " << run << ": " << before << " MB after the first run, " << residentMegabytes() << " MB now";
    }
}

TEST(DecoderPool, DecodersLoadOnlyTheWordsTheLanguageModelKnows)
{
    TempDir folder;
    const auto clip = libriVoxM4a(folder.path()).front();
    const std::atomic<bool> never{false};
    const auto samples = decodeSpeechAudio(clip, never);

    std::filesystem::path dictionary;
    {
        const auto pool = std::make_shared<DecoderPool>(english(), 1);
        const auto reservation = pool->reserve(1);
        auto decoder = pool->acquire();
        dictionary = pool->decodingModel().dictionary;
        ASSERT_NE(dictionary, english().dictionary);
        ASSERT_TRUE(std::filesystem::exists(dictionary));
        EXPECT_NE(std::filesystem::read_symlink(dictionary).string().find("korvani-words"), std::string::npos);
        EXPECT_LT(std::filesystem::file_size(dictionary), std::filesystem::file_size(english().dictionary) * 3 / 4);
        // A word the language model lacks ("aaa" has a pronunciation only) is gone; a known word
        // keeps all its pronunciations.
        std::ifstream lines(dictionary);
        size_t theForms = 0;
        bool lacking = false;
        for (std::string line; std::getline(lines, line);) {
            theForms += line.rfind("the ", 0) == 0 || line.rfind("the(", 0) == 0;
            lacking |= line.rfind("aaa ", 0) == 0;
        }
        EXPECT_EQ(theForms, 2u);
        EXPECT_FALSE(lacking);

        // Clearing the temporary folder away takes nothing from it.
        EXPECT_FALSE(dictionary.string().starts_with(std::filesystem::temp_directory_path().string()));
        // Words and times are those of a decoder that loads the whole dictionary.
        PocketSphinxDecoder whole(english());
        const auto expected = whole.recognize(samples.data(), samples.size(), never);
        const auto found = decoder->recognize(samples.data(), samples.size(), never);
        ASSERT_GT(expected.size(), 5u);
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].substring, expected[i].substring) << i;
            EXPECT_DOUBLE_EQ(found[i].timestamp, expected[i].timestamp) << i;
        }
        pool->release(std::move(decoder));
    }
    // It goes with its pool (the descriptor's number may serve another file by now).
    std::error_code gone;
    EXPECT_EQ(std::filesystem::read_symlink(dictionary, gone).string().find("korvani-words"), std::string::npos);
}
