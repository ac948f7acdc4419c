// What an export leaves at its output URL and beside it, whatever becomes of the export.

#include "media/export/ExportSession.h"

#include "app/ProcessSignals.h"

#include "CutFixture.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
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

// Files of this process may grow to `bytes` at most, with the signal dispositions the program
// sets itself up with: a write beyond the limit fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, nullptr, &previous_);
        ProcessSignals::setUp();
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &previous_, nullptr);
    }

private:
    rlimit saved_{};
    struct sigaction previous_ {};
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

namespace {

// Runs a session started on `output`; `during` runs once the export has made some progress.
std::shared_ptr<ExportSession> exportWhile(const Cut& cut, const std::filesystem::path& output,
                                           const std::function<void()>& during)
{
    auto session = sessionFor(cut, output);
    auto progress = std::make_shared<std::atomic<float>>(0);
    session->setProgressHandler([progress](float p) { *progress = p; });
    auto completions = std::make_shared<std::atomic<int>>(0);
    session->exportAsynchronously([completions] { ++*completions; });
    EXPECT_TRUE(spinUntil([&] { return *progress > 0.05f; }, std::chrono::seconds(60)));
    during();
    EXPECT_TRUE(waitForCompletion(*completions, std::chrono::seconds(120)));
    return session;
}

// The one private folder an export holds beside its destination.
std::filesystem::path privateFolderBeside(const std::filesystem::path& output)
{
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path()))
        if (entry.path().filename().string().starts_with("." + output.filename().string() + "."))
            return entry.path();
    ADD_FAILURE() << "no private folder beside " << output;
    return {};
}

std::filesystem::perms permissionsOf(const std::filesystem::path& file)
{
    return std::filesystem::status(file).permissions();
}

std::string descriptionOf(const ExportSession& session)
{
    return session.error() ? session.error()->description() : "";
}

} // namespace

// Whatever is put under the names the export writes by while it writes, no other file changes:
// neither a link put in place of its private folder (what another user can do in a folder open
// to all) nor one put in place of the file inside it reaches the file the link names.
TEST(ExportDestination, ANameSwappedForALinkMidExportChangesNoOtherFile)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 12});
    const Cut cut = makeCut(source, {{1.0, 11.0}});
    struct Case {
        const char* swapped;
        ExportSession::Status outcome;
    };
    for (const Case& c : {Case{"private folder", ExportSession::Status::completed},
                          Case{"file inside it", ExportSession::Status::failed}}) {
        SCOPED_TRACE(c.swapped);
        const auto output = earlierExport(dir);
        std::filesystem::create_directory(dir / "elsewhere");
        const auto victim = dir / "elsewhere" / "private.txt";
        std::ofstream(victim) << "someone's own file";
        std::filesystem::permissions(victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::filesystem::create_directory(dir / "decoy");
        std::filesystem::create_symlink(victim, dir / "decoy" / "korvani_output.mp4");

        const auto session = exportWhile(cut, output, [&] {
            const auto hidden = privateFolderBeside(output);
            if (c.outcome == ExportSession::Status::completed) {
                std::filesystem::rename(hidden, dir / "moved-away");
                std::filesystem::create_directory_symlink(dir / "decoy", hidden);
            } else {
                std::filesystem::remove(hidden / "korvani_output.mp4");
                std::filesystem::create_symlink(victim, hidden / "korvani_output.mp4");
            }
        });
        EXPECT_EQ(session->status(), c.outcome) << descriptionOf(*session);
        EXPECT_EQ(bytesOf(victim), "someone's own file");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "decoy" / "korvani_output.mp4"));
        EXPECT_FALSE(std::filesystem::is_symlink(output));
        if (c.outcome == ExportSession::Status::completed) {
            EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");
            EXPECT_EQ(namesIn(dir / "moved-away"), std::set<std::string>{});
        } else {
            EXPECT_EQ(descriptionOf(*session),
                      "The file “korvani_output.mp4” couldn’t be put in place: it was replaced while it was written.");
            EXPECT_EQ(bytesOf(output), "an earlier export");
        }
        EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"korvani_output.mp4"});
        for (const char* folder : {"out", "elsewhere", "decoy", "moved-away"})
            std::filesystem::remove_all(dir / folder);
    }
}

// A replaced file keeps its permissions; a link keeps its place and the file it names is replaced.
TEST(ExportDestination, AReplacedFileKeepsItsPermissionsAndALinkStays)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 3});
    const Cut cut = makeCut(source, {{1.0, 2.0}});
    using std::filesystem::perms;
    const perms ownerOnly = perms::owner_read | perms::owner_write;
    const perms groupReads = ownerOnly | perms::group_read;
    for (const perms earlier : {ownerOnly, groupReads}) {
        const auto output = earlierExport(dir);
        std::filesystem::permissions(output, earlier);
        ASSERT_EQ(exportCut(cut, output)->status(), ExportSession::Status::completed);
        EXPECT_EQ(permissionsOf(output), earlier);
        EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");
        std::filesystem::remove_all(dir / "out");
    }

    const auto target = earlierExport(dir);
    std::filesystem::permissions(target, ownerOnly);
    std::filesystem::create_directory(dir / "links");
    const auto link = dir / "links" / "latest.mp4";
    std::filesystem::create_symlink(target, link);
    const auto session = exportCut(cut, link);
    ASSERT_EQ(session->status(), ExportSession::Status::completed) << descriptionOf(*session);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    EXPECT_EQ(probe(target, "stream=width,height", "v:0"), "1080\n1920");
    EXPECT_EQ(permissionsOf(target), ownerOnly);
    EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"korvani_output.mp4"});
    EXPECT_EQ(namesIn(dir / "links"), std::set<std::string>{"latest.mp4"});
}

// The destination's folder renamed while the export writes: the file still takes its name, in
// the folder under its new name, and nothing is left beside it.
TEST(ExportDestination, AFolderRenamedMidExportStillReceivesTheFile)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 12});
    const auto output = earlierExport(dir);
    const auto session = exportWhile(makeCut(source, {{1.0, 11.0}}), output,
                                     [&] { std::filesystem::rename(dir / "out", dir / "renamed"); });
    ASSERT_EQ(session->status(), ExportSession::Status::completed) << descriptionOf(*session);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(namesIn(dir / "renamed"), std::set<std::string>{"korvani_output.mp4"});
    EXPECT_EQ(probe(dir / "renamed" / "korvani_output.mp4", "stream=width,height", "v:0"), "1080\n1920");
}

// A destination that cannot take the file is refused with its reason before anything is
// decoded: no progress, and what was there stays.
TEST(ExportDestination, ADestinationThatCannotTakeTheFileIsRefusedAtOnce)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 20});
    const Cut cut = makeCut(source, {{1.0, 19.0}});
    const std::string longName = std::string(252, 'n') + ".mp4";
    struct Case {
        const char* what;
        std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
        std::string error;
    };
    const std::vector<Case> cases{
        {"a folder",
         [](const auto& folder) {
             std::filesystem::create_directories(folder / "clip.mp4" / "inside");
             return folder / "clip.mp4";
         },
         "The file “clip.mp4” couldn’t be written: there is a folder of that name."},
        {"a link to a folder",
         [](const auto& folder) {
             std::filesystem::create_directories(folder / "real");
             std::filesystem::create_directory_symlink(folder / "real", folder / "clip.mp4");
             return folder / "clip.mp4";
         },
         "The file “real” couldn’t be written: there is a folder of that name."},
        {"a named pipe",
         [](const auto& folder) {
             ::mkfifo((folder / "clip.mp4").c_str(), 0600);
             return folder / "clip.mp4";
         },
         "The file “clip.mp4” couldn’t be written: there is something of that name that isn’t a file."},
        {"a name of 256 bytes", [&](const auto& folder) { return folder / longName; },
         "The file “" + longName + "” couldn’t be written: the name is too long."},
        {"a folder that is not there", [](const auto& folder) { return folder / "gone" / "clip.mp4"; },
         "The folder “gone” can’t be opened (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir / "out";
        std::filesystem::create_directory(folder);
        const auto output = c.make(folder);
        const auto before = namesIn(folder);
        const auto session = sessionFor(cut, output);
        std::atomic<int> reports = 0;
        session->setProgressHandler([&](float) { ++reports; });
        auto completions = std::make_shared<std::atomic<int>>(0);
        session->exportAsynchronously([completions] { ++*completions; });
        ASSERT_TRUE(waitForCompletion(*completions, std::chrono::seconds(60)));
        EXPECT_EQ(session->status(), ExportSession::Status::failed);
        EXPECT_EQ(descriptionOf(*session), c.error);
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(namesIn(folder), before);
        std::filesystem::remove_all(folder);
    }
}

// A folder that cannot be written is named in the error, not the file.
TEST(ExportDestination, AFolderThatCannotBeWrittenIsNamed)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 3});
    const auto folder = dir / "locked";
    std::filesystem::create_directory(folder);
    // Permissions do not hold for root: a file system mounted read-only does.
    const bool mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
    if (!mounted)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto session = exportCut(makeCut(source, {{1.0, 2.0}}), folder / "clip.mp4");
    if (mounted)
        ::umount2(folder.c_str(), MNT_DETACH);
    else
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(session->status(), ExportSession::Status::failed);
    const std::string reason = mounted ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(descriptionOf(*session), "The folder “locked” can’t be written to (" + reason + ").");
}

// What killed exports left beside a destination goes when the next export to it starts; what a
// running export holds, and what belongs to other destinations, stays.
TEST(ExportDestination, AnExportRemovesWhatKilledExportsLeftBesideItsDestination)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 240, .seconds = 3});
    const auto output = earlierExport(dir);
    const auto out = dir / "out";
    const std::string big(3'000'000, 'x');
    // Left by a killed export: a private folder with its part-written file, and a hidden file
    // as exports wrote them before private folders.
    std::filesystem::create_directory(out / ".korvani_output.mp4.k1ll3d00.part");
    std::ofstream(out / ".korvani_output.mp4.k1ll3d00.part" / "korvani_output.mp4") << big;
    std::ofstream(out / ".korvani_output.mp4.0ld5ty1e.part") << big;
    // Held by a running export.
    std::filesystem::create_directory(out / ".korvani_output.mp4.runn1ng0.part");
    const int held = ::open((out / ".korvani_output.mp4.runn1ng0.part").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Not this destination's.
    std::ofstream(out / ".other.mp4.k1ll3d00.part") << big;
    std::ofstream(out / ".korvani_output.mp4.notes") << "mine";

    ASSERT_EQ(exportCut(makeCut(source, {{1.0, 2.0}}), output)->status(), ExportSession::Status::completed);
    EXPECT_EQ(namesIn(out), (std::set<std::string>{"korvani_output.mp4", ".korvani_output.mp4.runn1ng0.part",
                                                   ".other.mp4.k1ll3d00.part", ".korvani_output.mp4.notes"}));
    ::close(held);
}
