/*
 * Builds compositions from generated videos and lists of timed words, then checks the printed
 * lines, the subtitle entries, the track pieces, the volume ramps and the video layout. Each test
 * makes or reuses a source file, calls build, and compares the outcome through the expect helpers.
 * Most expected times are written in steps of 1/600 s, so 0.25 s is 150 and 0.02 s is 12. The
 * fixture encodes one source for its whole suite, while the CompositionBuilderSources tests make
 * files of their own with unusual streams or damaged content.
 */
#include "VideoEditorTestPeer.h"

#include "base/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

using namespace korvani;
using namespace korvani::test;
using Kind = VideoEditor::ExportError::Kind;

namespace {

// The picture is a tenth of the frame size, so the layout line is plain: scale 10, no offsets.
class CompositionBuilder : public testing::Test {
protected:
    // Runs once before the suite's first test, so the encoding cost is paid once. The tests share
    // the file and must only read it, or they would start to depend on their order.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        source = makeVideo(*dir / "source.mp4", {.width = 108, .height = 192, .rate = "30", .seconds = 10});
        // The duration is measured once the file exists and is not assumed to be 10, because an
        // encoded file's length need not match the requested one exactly. Clamping and the
        // assetDuration line are checked against this value.
        D = std::stod(probe(source, "format=duration"));
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Held for the suite's whole life because the path in source lies inside this directory. A
    // pointer lets it be created in the suite's setup instead of during static initialization.
    static inline std::unique_ptr<TempDir> dir;
    static inline std::filesystem::path source;
    static inline double D = 0;  // the source's duration in seconds, as ffprobe reads it
};

// An expected volume ramp: the volume goes from one value to the other over a range of the
// composition's timeline, not of the source.
struct Ramp {
    float from;
    float to;
    TimeRange range;
};

// Compares ramps by position, so their order counts as well as their values. Exact float
// comparison works because the expected volumes are just 0 and 1, which a float holds exactly.
void expectRamps(const AudioMixInputParameters& parameters, const std::vector<Ramp>& expected)
{
    // A differing count leaves this helper before the loop can index past the shorter list. It
    // does not end the calling test, which goes on with its next check.
    ASSERT_EQ(parameters.ramps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VolumeRamp& ramp = parameters.ramps[i];
        EXPECT_EQ(ramp.startVolume, expected[i].from) << "ramp " << i;
        EXPECT_EQ(ramp.endVolume, expected[i].to) << "ramp " << i;
        EXPECT_EQ(ramp.timeRange, expected[i].range)
            << "ramp " << i << ": " << ramp.timeRange.start.description() << " lasting "
            << ramp.timeRange.duration.description();
    }
}

// Times are compared as exact doubles. A position of 390/600 computed by one division rounds to
// the same double as the literal 0.65, whereas a sum of already rounded lengths could differ in
// the last bit.
void expectEntries(const std::vector<SubtitleEntry>& entries, const std::vector<SubtitleEntry>& expected)
{
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].start, expected[i].start) << "entry " << i;
        EXPECT_EQ(entries[i].end, expected[i].end) << "entry " << i;
        EXPECT_EQ(entries[i].text, expected[i].text) << "entry " << i;
    }
}

// Source range and timeline place of every piece of a composition track that has a source.
void expectPieces(const CompositionTrack& track, const std::vector<std::pair<TimeRange, MediaTime>>& expected)
{
    std::vector<CompositionTrackSegment> segments;
    // Stretches without a source are left out, so a gap shows only through the target start of the
    // piece after it. A failed pre-roll picture, for example, leaves a first piece that starts at
    // 150 instead of 0.
    std::copy_if(track.segments().begin(), track.segments().end(), std::back_inserter(segments),
                 [](const CompositionTrackSegment& s) { return s.source.has_value(); });
    ASSERT_EQ(segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(segments[i].sourceRange, expected[i].first) << "piece " << i;
        EXPECT_EQ(segments[i].target.start, expected[i].second) << "piece " << i;
    }
}

// The lines after the six of the loading phase, up to line 13 (and the two layout lines after it
// when the build succeeds). An expected line ending in ": " is followed by an error text of the media layer.
void expectLinesAfterLoading(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                             bool layout = true)
{
    // Six loading lines come first, then the expected ones, then two layout lines if the build got
    // that far. The loading and layout lines are only counted here; their text is checked in the
    // worked example.
    ASSERT_EQ(lines.size(), 6 + expected.size() + (layout ? 2 : 0));
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[6 + i];
        // The media layer's wording is not fixed by these tests, so only the prefix is compared.
        // The size check still demands that some error text follows it.
        if (expected[i].ends_with(": "))
            EXPECT_TRUE(line.starts_with(expected[i]) && line.size() > expected[i].size()) << line;
        else
            EXPECT_EQ(line, expected[i]);
    }
}

} // namespace

TEST_F(CompositionBuilder, WorkedExampleCutsPiecesEndToEndAfterThePreroll)
{
    // In 1/600 s, alpha covers 1800–2040, beta 2100–2340 and delta 4200–4212, while gamma starts
    // and ends at 3000 and so has nothing to insert.
    const auto outcome = build(source, {{"alpha", 3.0, 3.4}, {"beta", 3.5, 3.9}, {"gamma", 5.0, 5.0}, {"delta", 7.0, 7.02}});
    // The streamed description is evaluated only when the assertion fails, so the failure is not
    // asked for after a successful build.
    ASSERT_TRUE(outcome.data) << outcome.failure<Error>().description();
    const auto& data = *outcome.data;

    // The skipped word keeps its index in the input list, seg[2], and still counts in the total of
    // 3/4. The total duration includes the pre-roll: 0.25 + 0.4 + 0.4 + 0.02 = 1.07 s.
    const std::vector<std::string> expectedLines{
        "🎬 [Build] Loading video tracks…",
        "🎬 [Build] videoTracks.count = 1",
        "🎬 [Build] audioTracks.count = 1",
        "🎬 [Build] assetDuration = " + formatDouble(D) + "s",
        "🎬 [Build] naturalSize=(108.0, 192.0)  nominalFrameRate=30.0",
        "🎬 [Build] preferredTransform=CGAffineTransform(a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: 0.0, ty: 0.0)",
        "🎬 [Build] pre-roll inserted: 0.25s before first word",
        "🎬 [Build] seg[2] 'gamma' — SKIPPED (zero duration 5.0–5.0)",
        "🎬 [Build] inserted 3/4 segments, total duration=1.07s",
        "🎬 [VC] displaySize=(108.0,192.0) scale=10.0 tx=0.0 ty=0.0",
        "🎬 [VC] renderSize=(1080.0, 1920.0) frameDuration=0.03333333333333333s",
    };
    EXPECT_EQ(outcome.lines, expectedLines);

    expectEntries(data.subtitleEntries, {{0.25, 0.65, "alpha"}, {0.65, 1.05, "beta"}, {1.05, 1.07, "delta"}});
    // Value and timescale are read separately to pin the 600 scale itself, not merely a length
    // equal to a quarter second.
    EXPECT_EQ(data.prerollDuration.value(), 150);
    EXPECT_EQ(data.prerollDuration.timescale(), 600);

    // The pre-roll is the quarter second before the first word; each word keeps its own source range.
    const auto video = data.composition->tracks(MediaType::Video);
    const auto audio = data.composition->tracks(MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    // Each place is the sum of the lengths before it: 0, then 150, then 150 + 240 = 390, then 390
    // + 240 = 630. The skipped word leaves no gap, and neither does the source time between words.
    const std::vector<std::pair<TimeRange, MediaTime>> pieces{{steps600(1650, 150), MediaTime(0, 600)},
                                                              {steps600(1800, 240), MediaTime(150, 600)},
                                                              {steps600(2100, 240), MediaTime(390, 600)},
                                                              {steps600(4200, 12), MediaTime(630, 600)}};
    // Picture and sound are held to one list, since a piece that differed between them would put
    // the two out of step from there on.
    expectPieces(*video[0], pieces);
    expectPieces(*audio[0], pieces);
    EXPECT_EQ(data.composition->duration(), MediaTime(642, 600));

    // Fade-in over the pre-roll; 0.02 s out and in at 0.65; at 1.05 half of the 0.02 s word that follows.
    ASSERT_TRUE(data.audioMix);
    ASSERT_EQ(data.audioMix->inputParameters.size(), 1u);
    // The mix has to name the composition's own audio track, because that is the track whose
    // timeline the ramps are measured on.
    EXPECT_EQ(data.audioMix->inputParameters[0].trackID, audio[0]->trackID());
    // The cut at 390 has the full 12 steps on each side, 378–390 and 390–402. The cut at 630 is
    // next to delta, which is 12 steps long, so each side gets 6: 624–630 and 630–636. There is no
    // ramp at 150, where the pre-roll runs straight on into alpha.
    expectRamps(data.audioMix->inputParameters[0], {{0, 1, steps600(0, 150)},
                                                    {1, 0, steps600(378, 12)},
                                                    {0, 1, steps600(390, 12)},
                                                    {1, 0, steps600(624, 6)},
                                                    {0, 1, steps600(630, 6)}});

    // One instruction over the whole timeline, pre-roll included.
    const VideoComposition& vc = data.videoComposition;
    EXPECT_EQ(vc.renderSize, (Size{1080, 1920}));
    EXPECT_EQ(vc.frameDuration, MediaTime(1, 30));
    ASSERT_EQ(vc.instructions.size(), 1u);
    // The range must reach the composition's end at 630 + 12 = 642, or the last frames would have
    // no instruction.
    EXPECT_EQ(vc.instructions[0].timeRange, (TimeRange{MediaTime::zero(), MediaTime(642, 600)}));
    ASSERT_EQ(vc.instructions[0].layerInstructions.size(), 1u);
    const auto& layer = vc.instructions[0].layerInstructions[0];
    EXPECT_EQ(layer.trackID, video[0]->trackID());
    // The scale follows from the render size over the source size: 1080 / 108 and 1920 / 192 are
    // both 10, so no offset is needed to centre the picture.
    EXPECT_EQ(layer.transform, AffineTransform::scale(10, 10));
    EXPECT_EQ(layer.at, MediaTime::zero());
}

// The second word starts in the source exactly where the first ends, at 1800 + 240 = 2040. The
// pieces are still not merged, and the cut at 390 gets its ramps although the sound is continuous
// there.
TEST_F(CompositionBuilder, TouchingWordsStayTwoPiecesWithADeclickRamp)
{
    const auto outcome = build(source, {{"one", 3.0, 3.4}, {"two", 3.4, 3.8}});
    ASSERT_TRUE(outcome.data);
    const auto& data = *outcome.data;
    expectEntries(data.subtitleEntries, {{0.25, 0.65, "one"}, {0.65, 1.05, "two"}});
    expectPieces(*data.composition->tracks(MediaType::Video)[0], {{steps600(1650, 150), MediaTime(0, 600)},
                                                                  {steps600(1800, 240), MediaTime(150, 600)},
                                                                  {steps600(2040, 240), MediaTime(390, 600)}});
    ASSERT_TRUE(data.audioMix);
    expectRamps(data.audioMix->inputParameters[0],
                {{0, 1, steps600(0, 150)}, {1, 0, steps600(378, 12)}, {0, 1, steps600(390, 12)}});
}

TEST_F(CompositionBuilder, DeclickRampsShrinkToHalfTheShorterNeighbour)
{
    // A ramp is 12 steps long or half the shorter word beside the cut, whichever is less. In the
    // second case the 12-step word lies at 390–402: it fades in over 390–396 and out over 396–402,
    // so its two ramps meet without overlapping. In the third, 0.03 s is 18 steps, half of which
    // is 9.
    const struct {
        const char* name;
        std::vector<SpeechSegment> words;
        std::vector<Ramp> ramps;
    } cases[] = {
        // The pre-roll is no neighbour: the 0.02 s first word bounds the ramps at its end.
        {"short first word after the pre-roll",
         {{"a", 3.0, 3.02}, {"b", 3.5, 3.9}},
         {{0, 1, steps600(0, 150)}, {1, 0, steps600(156, 6)}, {0, 1, steps600(162, 6)}}},
        {"short word between two cut points",
         {{"a", 3.0, 3.4}, {"b", 3.5, 3.52}, {"c", 4.0, 4.4}},
         {{0, 1, steps600(0, 150)},
          {1, 0, steps600(384, 6)},
          {0, 1, steps600(390, 6)},
          {1, 0, steps600(396, 6)},
          {0, 1, steps600(402, 6)}}},
        {"short first word at the start",
         {{"a", 0.0, 0.03}, {"b", 1.0, 1.5}},
         {{1, 0, steps600(9, 9)}, {0, 1, steps600(18, 9)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = build(source, c.words);
        // A failed build ends the whole test here, so the cases after it do not run. A wrong ramp
        // is only recorded, and the loop goes on.
        ASSERT_TRUE(outcome.data);
        ASSERT_TRUE(outcome.data->audioMix);
        expectRamps(outcome.data->audioMix->inputParameters.at(0), c.ramps);
    }
}

TEST_F(CompositionBuilder, WordsAreClampedToTheSource)
{
    // The three words cover a start before the source, an end after it, and a range wholly past
    // it. Clamping turns the last into an empty range at the source's end, so it is skipped like a
    // zero-length word.
    const auto outcome = build(source, {{"early", -1.0, 0.5}, {"late", 9.5, 12.0}, {"gone", 12.0, 13.0}});
    ASSERT_TRUE(outcome.data);
    const auto& data = *outcome.data;
    // The end is rounded to 1/600 s because the pieces are placed on that grid; the unrounded
    // duration could differ from the last piece's end by a fraction of a step.
    const MediaTime end = MediaTime::fromSeconds(D, 600);

    // A first word from before the start gives no pre-roll and so no fade-in.
    EXPECT_EQ(data.prerollDuration, MediaTime::zero());
    const MediaTime lateLength = end - MediaTime(5700, 600);
    expectEntries(data.subtitleEntries,
                  {{0.0, 0.5, "early"}, {0.5, (MediaTime(300, 600) + lateLength).seconds(), "late"}});
    expectPieces(*data.composition->tracks(MediaType::Video)[0],
                 {{steps600(0, 300), MediaTime::zero()}, {{MediaTime(5700, 600), lateLength}, MediaTime(300, 600)}});
    // With no pre-roll line, the skip message comes directly after the six loading lines. It shows
    // the clamped times, the source's duration twice, and not the 12.0 and 13.0 that were passed
    // in.
    EXPECT_EQ(outcome.lines.at(6), "🎬 [Build] seg[2] 'gone' — SKIPPED (zero duration " + formatDouble(D) + "–" +
                                       formatDouble(D) + ")");
    ASSERT_TRUE(data.audioMix);
    expectRamps(data.audioMix->inputParameters[0], {{1, 0, steps600(288, 12)}, {0, 1, steps600(300, 12)}});
}

TEST_F(CompositionBuilder, PrerollAndFadeInFollowTheFirstWord)
{
    // The pre-roll is a quarter second or all the source there is before the word, whichever is
    // shorter. A word at 0.1 s has 60 steps before it and gets those; one at 4 s, step 2400, gets
    // 150 steps from 2250.
    const struct {
        const char* name;
        SpeechSegment word;
        int64_t prerollSteps;      // of 1/600 s
        int64_t prerollFromSteps;  // where the pre-roll starts in the source
    } cases[] = {
        {"at 0.1 s: the source's first 0.1 s", {"w", 0.1, 0.5}, 60, 0},
        {"at 4 s: a full quarter second", {"w", 4.0, 4.5}, 150, 2250},
        {"at the very start: none", {"w", 0.0, 0.4}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = build(source, {c.word});
        ASSERT_TRUE(outcome.data);
        const auto& data = *outcome.data;
        EXPECT_EQ(data.prerollDuration, MediaTime(c.prerollSteps, 600));
        const double length = c.word.end - c.word.start;
        expectEntries(data.subtitleEntries, {{c.prerollSteps / 600.0, c.prerollSteps / 600.0 + length, "w"}});
        const auto& pieces = data.composition->tracks(MediaType::Video)[0]->segments();
        if (c.prerollSteps == 0) {
            // A single word without pre-roll has neither a cut point nor a fade-in.
            EXPECT_FALSE(data.audioMix.has_value());
            EXPECT_EQ(pieces.size(), 1u);
            continue;
        }
        EXPECT_EQ(pieces.at(0).sourceRange, steps600(c.prerollFromSteps, c.prerollSteps));
        EXPECT_EQ(outcome.lines.at(6),
                  "🎬 [Build] pre-roll inserted: " + formatDouble(c.prerollSteps / 600.0) + "s before first word");
        ASSERT_TRUE(data.audioMix);
        // The fade-in lasts as long as the pre-roll, 60 steps in the first case, and is the only
        // ramp: one word has no neighbour to be cut against.
        expectRamps(data.audioMix->inputParameters[0], {{0, 1, steps600(0, c.prerollSteps)}});
    }
}

TEST_F(CompositionBuilder, LongCutsStayExactAndQuick)
{
    // An hour of speech has some ten thousand words; every piece is 0.3 s.
    std::vector<SpeechSegment> words;
    for (int i = 0; i < 20000; ++i) {
        // Starts run from step 300 to at most 5699, so the latest end is 5879 steps, about 9.8 s,
        // inside the ten-second source. No word is clamped or skipped. The starts jump about the
        // source, so the pieces do not follow on from one another there.
        const double start = (300 + (i * 223) % 5400) / 600.0;
        words.push_back({"w", start, start + 0.3});
    }
    const double began = processCpuSeconds();
    const auto outcome = build(source, words);
    ASSERT_TRUE(outcome.data);
    EXPECT_LT(processCpuSeconds() - began, 5.0);  // processor time, which a busy machine does not stretch

    // 150 steps of pre-roll plus 20000 words of 180 steps give 3600150, or 6000.25 s. Requiring
    // the exact value catches any rounding error that builds up from word to word.
    const MediaTime end(150 + 20000 * 180, 600);
    EXPECT_EQ(outcome.data->composition->duration(), end);
    EXPECT_EQ(outcome.data->subtitleEntries.size(), 20000u);
    EXPECT_EQ(outcome.data->subtitleEntries.back().end, end.seconds());
    EXPECT_EQ(outcome.data->composition->tracks(MediaType::Video)[0]->segments().size(), 20001u);
    // One fade-in, plus a fade-out and a fade-in at each of the 19999 cuts between 20000 words.
    EXPECT_EQ(outcome.data->audioMix->inputParameters.at(0).ramps.size(), 1 + 2 * 19999u);
}

// Success depends on at least one word being inserted; a pre-roll alone is not enough. The summary
// line is printed before the failure is returned, and the layout lines are not reached.
TEST_F(CompositionBuilder, NothingInsertedFailsAfterTheSummaryLine)
{
    {
        SCOPED_TRACE("empty word list");
        const auto outcome = build(source, {});
        EXPECT_EQ(outcome.failure<VideoEditor::ExportError>().kind(), Kind::noContentInserted);
        ASSERT_EQ(outcome.lines.size(), 7u);
        // Searching backwards from position 0 can match only at the start of the string, so this
        // tests for a prefix.
        EXPECT_EQ(outcome.lines[5].rfind("🎬 [Build] preferredTransform=", 0), 0u);
        EXPECT_EQ(outcome.lines[6], "🎬 [Build] inserted 0/0 segments, total duration=0.0s");
    }
    {
        SCOPED_TRACE("every word skipped after a pre-roll");
        // The second word lasts 0.0008 s, which is 0.48 of a step and rounds to nothing on the
        // 1/600 s grid. It is therefore skipped as zero-length, though its printed times differ.
        const auto outcome = build(source, {{"a", 5.0, 5.0}, {"b", 6.0, 6.0008}});
        EXPECT_EQ(outcome.failure<VideoEditor::ExportError>().kind(), Kind::noContentInserted);
        expectLinesAfterLoading(outcome.lines, {"🎬 [Build] pre-roll inserted: 0.25s before first word",
                                                "🎬 [Build] seg[0] 'a' — SKIPPED (zero duration 5.0–5.0)",
                                                "🎬 [Build] seg[1] 'b' — SKIPPED (zero duration 6.0–6.0008)",
                                                "🎬 [Build] inserted 0/2 segments, total duration=0.25s"},
                                false);
    }
}

// Two words and a pre-roll would normally call for a fade-in and cut ramps. Without sound there is
// nothing to apply them to, so the mix is absent rather than empty, and the composition holds the
// video track alone.
TEST(CompositionBuilderSources, SourceWithoutAudioGivesNoAudioTracksAndNoMix)
{
    TempDir dir;
    const auto file = makeVideo(dir / "silent.mp4", {.width = 64, .height = 64, .seconds = 3, .audio = false});
    const auto outcome = build(file, {{"a", 1.0, 1.5}, {"b", 2.0, 2.5}});
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.lines.at(2), "🎬 [Build] audioTracks.count = 0");
    EXPECT_EQ(outcome.data->composition->tracks().size(), 1u);
    EXPECT_FALSE(outcome.data->audioMix.has_value());
    expectEntries(outcome.data->subtitleEntries, {{0.25, 0.75, "a"}, {0.75, 1.25, "b"}});
}

// The missing picture is noticed right after the video tracks are counted, so the audio count is
// never printed even though the file does have sound.
TEST(CompositionBuilderSources, SourceWithoutVideoFailsAfterCountingIt)
{
    TempDir dir;
    const auto file = dir / "voice.m4a";
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-c:a", "aac", file.string()});
    const auto outcome = build(file, {{"a", 0.1, 0.5}});
    EXPECT_EQ(outcome.failure<VideoEditor::ExportError>().kind(), Kind::noVideoTrack);
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{"🎬 [Build] Loading video tracks…", "🎬 [Build] videoTracks.count = 0"}));
}

TEST(CompositionBuilderSources, UnreadableSourcesFailWithTheLoadError)
{
    TempDir dir;
    {
        // The stream lives in its own block so that it is closed, and its bytes are written out,
        // before the build opens the file.
        std::ofstream junk(dir / "junk.mp4", std::ios::binary);
        // The bytes come from unsigned arithmetic, which wraps by definition, so the junk is the
        // same on each run and a failure can be repeated.
        for (int i = 0; i < 8192; ++i)
            junk.put(static_cast<char>((i * 2654435761u) >> 13));
    }
    // Cut in half, the file loses the index written at its end.
    const auto whole = makeVideo(dir / "whole.mp4", {.width = 64, .height = 64, .seconds = 2});
    std::filesystem::copy_file(whole, dir / "truncated.mp4");
    std::filesystem::resize_file(dir / "truncated.mp4", std::filesystem::file_size(whole) / 2);

    for (const char* name : {"junk.mp4", "truncated.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        const auto outcome = build(dir / name, {{"a", 0.1, 0.5}});
        const Error error = outcome.failure<Error>();
        // The error must name the file concerned. Only the first line is printed, because loading
        // fails before any track can be counted.
        EXPECT_NE(error.description().find(name), std::string::npos) << error.description();
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{"🎬 [Build] Loading video tracks…"}));
    }
}

// Sources whose picture and sound end at different times, so that pieces past the shorter one fail.
TEST(CompositionBuilderSources, FailedInsertionsArePrintedAndTheBuildGoesOn)
{
    using Pieces = std::vector<std::pair<TimeRange, MediaTime>>;
    // Picture and sound fail differently. A word without picture is dropped along with its sound,
    // and the next word takes place 150. A word without sound keeps its picture, its subtitle and
    // its time. The pre-roll holds its 150 steps even if one of its two halves fails.
    const struct {
        const char* name;
        const char* videoSeconds;
        const char* audioSeconds;
        std::vector<SpeechSegment> words;
        std::vector<std::string> lines;
        std::vector<SubtitleEntry> entries;
        Pieces picture;  // the pieces with a source
        Pieces sound;
        std::vector<Ramp> ramps;
    } cases[] = {
        // The pre-roll keeps its place; the dropped word's place goes to the next one.
        {"picture ends at 2 s: the word is dropped",
         "2",
         "4",
         {{"lost", 2.5, 3.0}, {"kept", 1.0, 1.5}},
         {"🎬 [Build] pre-roll video insert failed: ", "🎬 [Build] pre-roll inserted: 0.25s before first word",
          "🎬 [Build] seg[0] 'lost' — video insert ERROR: ", "🎬 [Build] inserted 1/2 segments, total duration=0.75s"},
         {{0.25, 0.75, "kept"}},
         {{steps600(600, 300), MediaTime(150, 600)}},
         {{steps600(1350, 150), MediaTime::zero()}, {steps600(600, 300), MediaTime(150, 600)}},
         {{0, 1, steps600(0, 150)}}},
        {"sound ends at 2 s: the words stay",
         "4",
         "2",
         {{"mute", 2.5, 3.0}, {"also", 3.5, 3.6}},
         {"🎬 [Build] pre-roll audio insert failed: ", "🎬 [Build] pre-roll inserted: 0.25s before first word",
          "🎬 [Build] seg[0] 'mute' — audio insert ERROR: ", "🎬 [Build] seg[1] 'also' — audio insert ERROR: ",
          "🎬 [Build] inserted 2/2 segments, total duration=0.85s"},
         {{0.25, 0.75, "mute"}, {0.75, 0.85, "also"}},
         {{steps600(1350, 150), MediaTime::zero()},
          {steps600(1500, 300), MediaTime(150, 600)},
          {steps600(2100, 60), MediaTime(450, 600)}},
         {},
         {{0, 1, steps600(0, 150)}, {1, 0, steps600(438, 12)}, {0, 1, steps600(450, 12)}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "uneven.mp4";
        // Without a -shortest option ffmpeg writes each stream to its own full length, which is
        // what leaves one of them ending two seconds before the other.
        ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=size=64x64:rate=30:duration=") + c.videoSeconds, "-f",
                "lavfi", "-i", std::string("sine=frequency=300:sample_rate=44100:duration=") + c.audioSeconds, "-c:v",
                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", file.string()});
        const auto outcome = build(file, c.words);
        ASSERT_TRUE(outcome.data);
        const auto& data = *outcome.data;
        // The layout lines are expected in both cases, since a failed insertion does not stop the
        // build as long as some word got in.
        expectLinesAfterLoading(outcome.lines, c.lines);
        EXPECT_EQ(data.prerollDuration, MediaTime(150, 600));
        expectEntries(data.subtitleEntries, c.entries);
        expectPieces(*data.composition->tracks(MediaType::Video)[0], c.picture);
        expectPieces(*data.composition->tracks(MediaType::Audio)[0], c.sound);
        ASSERT_TRUE(data.audioMix);
        // Ramps follow the words that were kept, not the sound found for them. With the picture
        // short, one word is left and there is only the fade-in. With the sound short, the cut at
        // 150 + 300 = 450 still gets its full 12-step ramps, as half of the 60-step second word is
        // more than 12.
        expectRamps(data.audioMix->inputParameters[0], c.ramps);
    }
}
