// What an export leaves at its output URL and beside it, whatever becomes of the export.

#include "media/export/ExportSession.h"

#include "CutFixture.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <thread>

using namespace korvani;
using namespace korvani::test;

namespace {

// A 5 MB file system with a few hundred kilobytes free, when this process may mount one.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at)
    {
        std::filesystem::create_directory(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=5m") == 0;
        if (mounted_) {
            std::ofstream filler(at_ / "filler", std::ios::binary);
            filler << std::string(4'500'000, 'x');
        }
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// Files of this process may grow to `bytes` at most; a write beyond fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// dir/out/korvani_output.mp4, alone in its folder.
std::filesystem::path earlierExport(const TempDir& dir)
{
    std::filesystem::create_directory(dir / "out");
    const auto output = dir / "out" / "korvani_output.mp4";
    std::ofstream(output) << "an earlier export";
    return output;
}

std::shared_ptr<ExportSession> sessionFor(const Cut& cut, const std::filesystem::path& output)
{
    auto session = ExportSession::make(cut.composition, ExportSession::presetHighestQuality);
    session->outputURL = output;
    session->outputFileType = ExportSession::fileTypeMPEG4;
    session->audioMix = cut.audioMix;
    session->timeRange = TimeRange{cut.preroll, cut.composition->duration() - cut.preroll};
    session->videoComposition = cut.videoComposition;
    return session;
}

// A source with its index at the front, so it can be cut short while it is being read.
std::filesystem::path makeSource(const TempDir& dir, double seconds)
{
    const auto plain = makeVideo(dir / "plain.mp4", {.width = 320, .height = 240, .seconds = seconds});
    const auto source = dir / "source.mp4";
    ffmpeg({"-i", plain.string(), "-c", "copy", "-movflags", "+faststart", source.string()});
    std::filesystem::remove(plain);
    return source;
}

} // namespace

// A failed or cancelled export over an existing file leaves that file byte for byte and
// nothing else in its folder.
TEST(ExportDestination, AnExportThatDoesNotCompleteKeepsTheFileThatWasThere)
{
    TempDir dir;
    const auto source = makeSource(dir, 12);
    const std::string old = bytesOf(source).substr(0, 300'000);  // some earlier export
    struct Case {
        std::string name;
        ExportSession::Status outcome;
    };
    const Case cases[] = {{"source cut short", ExportSession::Status::failed},
                          {"full file system", ExportSession::Status::failed},
                          {"file size limit", ExportSession::Status::failed},
                          {"cancelled", ExportSession::Status::cancelled}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path folder = dir / "out";
        std::optional<SmallFileSystem> small;
        if (c.name == "full file system") {
            small.emplace(dir / "small");
            if (!small->mounted()) {
                std::printf("no file system could be mounted here; the file size limit stands in\n");
                continue;
            }
            folder = dir / "small" / "out";
        }
        std::filesystem::create_directories(folder);
        const auto output = folder / "korvani_output.mp4";
        { std::ofstream(output, std::ios::binary) << old; }
        const auto input = dir / "input.mp4";
        std::filesystem::copy_file(source, input, std::filesystem::copy_options::overwrite_existing);

        const Cut cut = makeCut(input, {{1.0, 11.0}});
        const auto session = sessionFor(cut, output);
        std::atomic<float> progress = 0;
        session->setProgressHandler([&](float p) { progress = p; });
        std::optional<FileSizeLimit> limit;
        if (c.name == "file size limit")
            limit.emplace(200'000);
        auto completions = std::make_shared<std::atomic<int>>(0);
        session->exportAsynchronously([completions] { ++*completions; });
        if (c.name == "source cut short" || c.name == "cancelled") {
            ASSERT_TRUE(spinUntil([&] { return progress > 0.05f; }, std::chrono::seconds(60)));
            if (c.name == "cancelled")
                session->cancelExport();
            else
                std::filesystem::resize_file(input, std::filesystem::file_size(input) / 3);
        }
        ASSERT_TRUE(waitForCompletion(*completions, std::chrono::seconds(120)));
        limit.reset();

        EXPECT_EQ(session->status(), c.outcome);
        if (c.outcome == ExportSession::Status::failed) {
            ASSERT_TRUE(session->error());
            std::printf("%s: %s\n", c.name.c_str(), session->error()->description().c_str());
            EXPECT_NE(session->error()->description().find("“"), std::string::npos);
        }
        EXPECT_TRUE(bytesOf(output) == old);
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"korvani_output.mp4"});
        std::filesystem::remove_all(folder);
    }
}

// A completed export replaces the file that was there and leaves nothing beside it.
TEST(ExportDestination, ACompletedExportReplacesTheFileThatWasThere)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 3});
    const auto output = earlierExport(dir);
    const auto session = exportCut(makeCut(source, {{1.0, 2.0}}), output);
    ASSERT_EQ(session->status(), ExportSession::Status::completed)
        << (session->error() ? session->error()->description() : "");
    EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");
    EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"korvani_output.mp4"});
}

// A session destroyed in the middle of its export stops it, waits for its threads, has called
// its completion, and leaves the old file and nothing else.
TEST(ExportDestination, DestroyingARunningSessionStopsItAndCleansUp)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 20});
    const auto output = earlierExport(dir);
    const Cut cut = makeCut(source, {{1.0, 19.0}});
    const int threadsBefore = threadCount();
    auto session = sessionFor(cut, output);
    auto progress = std::make_shared<std::atomic<float>>(0);
    session->setProgressHandler([progress](float p) { *progress = p; });
    auto completions = std::make_shared<std::atomic<int>>(0);
    session->exportAsynchronously([completions] { ++*completions; });
    ASSERT_TRUE(spinUntil([&] { return *progress > 0.02f; }, std::chrono::seconds(60)));

    const auto started = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(*completions, 1);
    EXPECT_LE(threadCount(), threadsBefore);
    EXPECT_EQ(bytesOf(output), "an earlier export");
    EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"korvani_output.mp4"});
}
