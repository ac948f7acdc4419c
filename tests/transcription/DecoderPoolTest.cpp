#include "Fixtures.h"
#include "LibriVox.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechService.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 1; }, 3s)) << "only the lent decoder is left";
    pool->release(std::move(lent.back()));
    EXPECT_EQ(pool->decoderCount(), 0u) << "freed on its way back";

    if (measuresResidentMemory) {
        EXPECT_GT(loaded - before, 50.0 * double(count));
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 60; }, 3s))
            << before << " MB before, " << loaded << " MB loaded, " << residentMegabytes() << " MB after";
    }
}

TEST(DecoderPool, TranscriptionGivesTheModelBack)
{
    TempDir folder;
    const auto clips = libriVoxM4a(folder.path());
    const auto pool = DecoderPool::forModel(english());
    SpeechService service;
    ASSERT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, 3s));
    const double before = residentMegabytes();

    // As the editor runs it: the model loads during the extraction, and the run ends with the words.
    auto warmUp = service.warmUp("en-US");
    EXPECT_EQ(pool->decoderCount(), (pool->parallelDecoders() + 1) / 2);
    const auto words = await(service.transcribe(clips.front(), 7.1, "en-US", [](double) {}, TaskHandle()));
    EXPECT_GT(words.size(), 5u);
    const double peak = residentMegabytes();
    EXPECT_GT(pool->decoderCount(), 0u) << "kept while the run holds the warm-up";
    warmUp.reset();
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, 3s));
    if (measuresResidentMemory) {
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 150; }, 3s))
            << before << " MB before, " << peak << " MB at the end, " << residentMegabytes() << " MB after";
    }

    // Without a warm-up the recognition reserves the decoders itself, for its own length.
    await(service.transcribe(clips.front(), 7.1, "en-US", [](double) {}, TaskHandle()));
    EXPECT_TRUE(spinUntil([&] { return pool->decoderCount() == 0; }, 3s));
    if (measuresResidentMemory) {
        EXPECT_TRUE(spinUntil([&] { return residentMegabytes() < before + 150; }, 3s)) << residentMegabytes() << " MB after";
    }

    // A locale without a model has nothing to warm up.
    EXPECT_EQ(service.warmUp("de-DE"), nullptr);
}
