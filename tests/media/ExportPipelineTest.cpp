// The export's stages on their own, writing a real file: what reaches the writer, and that the
// stage threads are gone whenever write() returns or throws.
#include "media/export/ExportPipeline.h"

#include "CutFixture.h"
#include "Fixtures.h"
#include "media/export/MovieWriter.h"
#include "media/model/Asset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace korvani;
using namespace korvani::test;

namespace {

constexpr Size renderSize{108, 192};

// Thread names are matched exactly, and one of the two is enough for true. A false answer
// therefore means that neither name is left, which is what the tests ask for after a join.
bool stagesRunning()
{
    const auto names = threadNames();
    return names.contains("export-decode") || names.contains("export-draw");
}

// A small source with sound, made once for the binary.
class ExportPipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the directory object is destroyed in TearDownTestSuite() and not
        // during the program's static clean-up.
        dir_ = new TempDir;
        source_ = makeVideo(*dir_ / "source.mp4", {.width = 192, .height = 108, .seconds = 3});
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // The cut's renderers, its range without the pre-roll, and a writer for them.
    struct Stages {
        // Members are destroyed in reverse order, so the writer goes before the renderers. The
        // pipeline gets raw pointers to audio and video, so each test declares its Stages first
        // and the pipeline after them.
        Cut cut;
        std::unique_ptr<AudioRenderer> audio;
        std::unique_ptr<VideoRenderer> video;
        TimeRange range;
        std::filesystem::path output;
        std::unique_ptr<MovieWriter> writer;
    };
    static Stages stagesOf(const std::filesystem::path& source, bool withAudio, bool withVideo, const std::string& name)
    {
        Stages s;
        // The words last 0.7 s and 0.8 s, so 1.5 s of the 3 s source are kept; the picture counts
        // in the tests rest on that sum.
        s.cut = makeCut(source, {{0.5, 1.2}, {1.8, 2.6}}, renderSize);
        // The pre-roll comes off the length as well as moving the start; otherwise the range would
        // run past the composition's end.
        s.range = {s.cut.preroll, s.cut.composition->duration() - s.cut.preroll};
        // A kind that isn't asked for keeps its settings empty and its renderer null, so the
        // writer and the pipeline agree on which streams there are.
        std::optional<MovieWriter::Audio> audioSettings;
        std::optional<MovieWriter::Video> videoSettings;
        if (withAudio) {
            audioSettings = MovieWriter::Audio{.sampleRate = 48000, .channels = 2};
            s.audio = std::make_unique<AudioRenderer>(s.cut.composition, s.cut.audioMix, 48000, 2);
            s.audio->seek(s.range.start);
        }
        if (withVideo) {
            s.video = std::make_unique<VideoRenderer>(s.cut.composition, s.cut.videoComposition, renderSize);
            const MediaTime fd = s.cut.videoComposition.frameDuration;
            // The video renderer has to exist by now, since the colour space is asked of it. The
            // frame duration is handed over as two integers, value and timescale, so a length such
            // as 1/30 s stays exact.
            videoSettings = MovieWriter::Video{int(renderSize.width), int(renderSize.height),
                                               {int(fd.value()), fd.timescale()}, s.video->colorspace()};
        }
        s.output = *dir_ / (name + ".mp4");
        s.writer = std::make_unique<MovieWriter>(s.output, "mp4", videoSettings, audioSettings);
        return s;
    }

    static TempDir* dir_;
    static std::filesystem::path source_;
};

TempDir* ExportPipelineTest::dir_ = nullptr;
std::filesystem::path ExportPipelineTest::source_;

} // namespace

TEST_F(ExportPipelineTest, WritesEveryPictureAndTheSoundToTheRangesEnd)
{
    const struct {
        const char* name;
        bool audio;
        bool video;
    } cases[] = {{"both", true, true}, {"pictures", false, true}, {"sound", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stages s = stagesOf(source_, c.audio, c.video, c.name);
        const std::atomic<bool> cancelled{false};
        std::vector<double> progress;
        {
            ExportPipeline pipeline(s.audio.get(), s.video.get(), s.range, s.cut.videoComposition.frameDuration,
                                    cancelled);
            pipeline.write(*s.writer, [&](double p) { progress.push_back(p); });
            // Asked while the pipeline still exists, so it is write() that must have ended the
            // stages; after this scope the destructor could have done it.
            EXPECT_FALSE(stagesRunning());
        }
        s.writer->finish();

        ASSERT_FALSE(progress.empty());
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        // Progress has to rise strictly: the same value reported twice in a row fails too.
        for (size_t i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i], progress[i - 1]);
        const double seconds = s.range.duration.seconds();  // 1.5 s of words
        // 1.5 s at 30 pictures a second gives 45. Taking off 1e-9 before rounding up keeps a
        // product that landed a hair above 45 from counting as 46.
        if (c.video) {
            // The pictures at start + n / 30 s that begin inside the range.
            EXPECT_EQ(greyFrames(s.output, 16, 16).size(), size_t(std::ceil(seconds * 30 - 1e-9)));
            EXPECT_EQ(probe(s.output, "stream=width,height", "v:0"), "108\n192");
        }
        if (c.audio) {
            // The tolerance of 0.03 s is 1440 samples at 48 kHz, to either side.
            EXPECT_NEAR(double(monoSamples(s.output, 48000).size()) / 48000, seconds, 0.03);
        }
    }
}

TEST_F(ExportPipelineTest, CancelMidStreamStopsEveryStage)
{
    Stages s = stagesOf(source_, true, true, "cancelled");
    std::atomic<bool> cancelled{false};
    // A plain int, so the progress handler must not run on two threads at once, and the count is
    // read only after write() has returned.
    int pictures = 0;
    {
        ExportPipeline pipeline(s.audio.get(), s.video.get(), s.range, s.cut.videoComposition.frameDuration,
                                cancelled);
        pipeline.write(*s.writer, [&](double) {
            // The flag is raised inside the tenth progress call, so the cancel falls on a known
            // picture however fast the machine is. An eleventh call would push the count past 10.
            if (++pictures == 10)
                cancelled = true;
        });
        EXPECT_FALSE(stagesRunning());
    }
    EXPECT_EQ(pictures, 10);  // nothing written after the cancel
}

TEST_F(ExportPipelineTest, AStagesErrorComesOutOfWriteAfterTheJoin)
{
    // The source loses its second half after the renderers have opened it: decoding fails there.
    const auto broken = *dir_ / "broken.mp4";
    // The damage is done to a copy, because the other tests share source_.
    std::filesystem::copy_file(source_, broken, std::filesystem::copy_options::overwrite_existing);
    Stages s = stagesOf(broken, true, true, "failed");
    std::filesystem::resize_file(broken, std::filesystem::file_size(broken) / 2);
    const std::atomic<bool> cancelled{false};
    int pictures = 0;
    ExportPipeline pipeline(s.audio.get(), s.video.get(), s.range, s.cut.videoComposition.frameDuration, cancelled);
    // Caught by hand so that the threads can be checked in the handler, while the pipeline is
    // still alive and its destructor has joined nothing.
    try {
        pipeline.write(*s.writer, [&](double) { ++pictures; });
        ADD_FAILURE() << "no error";
    } catch (const MediaError&) {
        EXPECT_FALSE(stagesRunning());
    }
    // A full run would be 45 pictures, 1.5 s at 30 a second; fewer shows that the error ended the
    // export early.
    EXPECT_LT(pictures, 45);
}

TEST_F(ExportPipelineTest, PicturesMadeAheadAndNeverWrittenAreLetGo)
{
    Stages s = stagesOf(source_, false, true, "unwritten");
    const std::atomic<bool> cancelled{false};
    {
        ExportPipeline pipeline(nullptr, s.video.get(), s.range, s.cut.videoComposition.frameDuration, cancelled);
        // start() without write(): nothing takes the pictures, so the destructor has to end stages
        // whose output nobody is waiting for.
        pipeline.start();
        // Both stages are under way when the pipeline goes, which joins them.
        ASSERT_TRUE(spinUntil([] { return stagesRunning(); }));
    }
    EXPECT_FALSE(stagesRunning());
}
