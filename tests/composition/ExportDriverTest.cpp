/*
 * Runs VideoEditor's bundle and export operations from start to end on generated videos and checks
 * what they return, print and leave on disk. The tests create their files in a TempDir, await the
 * editor's task and then inspect the outcome. For exports, stdout is captured around the awaited
 * call and cut down to the export lines, whose order and count show how far the run got. Progress
 * gathers the reported fractions, some of which can arrive through the event loop after the task
 * itself has ended.
 */
#include "composition/VideoEditor.h"
#include "media/playback/PlayerItem.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fstream>
#include <sstream>

using namespace korvani;
using namespace korvani::test;

namespace {

std::vector<std::string> exportLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // With a start position of 0, rfind can match only at the beginning of a line. Lines with
    // another prefix, such as the builder's [Build] and [VC] lines, drop out, so the indexes used
    // by the tests count export lines alone.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("🎬 [Export]", 0) == 0)
            lines.push_back(line);
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Progress {
    std::vector<double> values;
    // The returned function holds this object's address, so the Progress must stay where it is and
    // outlive every call, including calls still queued when the export ends.
    std::function<void(double)> callback()
    {
        return [this](double p) { values.push_back(p); };
    }
};

// The words last 0.5 + 0.4 + 0.6 = 1.5 s together, and with the 0.25 s pre-roll the composition
// comes to 1.75 s. The export tests rely on both sums, and on all three words ending before the 5
// s sources do.
const std::vector<SpeechSegment> kWords = {{"one", 1.0, 1.5}, {"two", 2.0, 2.4}, {"three", 3.0, 3.6}};

} // namespace

TEST(ExportDriver, BundleNeedsWordsAndKeepsThemUnchanged)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 180, .seconds = 5});
    VideoEditor editor;
    try {
        await(editor.buildBundle(source, {}, SubtitleSettings()));
        // FAIL returns from the test, so reaching this line skips the rest. An exception of
        // another type is not caught here and fails the test through the framework.
        FAIL() << "no error";
    } catch (const VideoEditor::ExportError& e) {
        EXPECT_EQ(e.description(), "No segments are selected.");
    }
    std::vector<SpeechSegment> words = kWords;
    words.push_back({"past the end", 9.0, 9.5});  // skipped by the builder, kept in the bundle
    const auto bundle = await(editor.buildBundle(source, words, SubtitleSettings()));
    // This has to be an ASSERT, because index 3 is read next and would lie outside a shorter list.
    ASSERT_EQ(bundle.segments.size(), 4u);
    EXPECT_EQ(bundle.segments[3].text, "past the end");
    ASSERT_EQ(bundle.subtitleEntries.size(), 1u);  // three words make one caption
    EXPECT_EQ(bundle.subtitleEntries[0].text, "one two three");
    // 150/600 is 0.25 s, the same stretch that the export leaves out of its file.
    EXPECT_EQ(bundle.prerollDuration, MediaTime(150, 600));
    ASSERT_TRUE(bundle.previewPlayerItem);
    EXPECT_TRUE(bundle.previewPlayerItem->videoComposition.has_value());
    EXPECT_FALSE(bundle.previewPlayerItem->videoComposition->animationTool);
    EXPECT_TRUE(bundle.previewPlayerItem->audioMix.has_value());
}

TEST(ExportDriver, WritesTheCutWithoutThePrerollAndReportsEveryStep)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 640, .height = 360, .rate = "25", .seconds = 5});
    const auto output = dir / "out.mp4";
    { std::ofstream(output) << "old"; }
    VideoEditor editor;
    Progress progress;
    testing::internal::CaptureStdout();
    await(editor.exportVideo(source, kWords, SubtitleSettings(), output, progress.callback(), TaskHandle()));
    // The final 1.0 may be delivered only after the awaited task has finished, so the event loop
    // is run until it arrives. The emptiness test comes first because back() on an empty vector is
    // undefined.
    spinUntil([&] { return !progress.values.empty() && progress.values.back() == 1.0; });
    const auto lines = exportLines(testing::internal::GetCapturedStdout());

    // The opening lines are compared by position, so the list must be long enough to index. Later
    // steps are only searched for, which leaves room for other lines between them.
    ASSERT_GE(lines.size(), 26u);
    EXPECT_EQ(lines[0], "🎬 [Export] ===== START (debugStage=2) =====");
    EXPECT_EQ(lines[1], "🎬 [Export] videoURL  = source.mp4");
    EXPECT_EQ(lines[2], "🎬 [Export] segments  = 3");
    EXPECT_EQ(lines[3], "🎬 [Export] outputURL = out.mp4");
    EXPECT_EQ(lines[4], "🎬 [Export] [A] Loading asset…");
    EXPECT_EQ(lines[5], "🎬 [Export] [A] asset.isReadable=true  asset.isPlayable=true");
    EXPECT_TRUE(contains(lines, "🎬 [Export] [B] freshSubtitles = 1"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [B] composition.duration = 1.75s"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [B] composition.tracks   = 2"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [B] videoComposition.renderSize    = (1080.0, 1920.0)"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [C] session.timeRange set (skipping 0.25s pre-roll)"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [D] parentLayer.sublayers.count = 2"));
    EXPECT_TRUE(contains(lines, "🎬 [Export] [E] status=completed  error=none"));
    EXPECT_EQ(lines.back(), "🎬 [Export] ===== SUCCESS =====");

    EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");
    // The tolerance allows a little more than one frame at 25 fps (0.04 s), yet a file that still
    // held the pre-roll would last 1.75 s and fail.
    EXPECT_NEAR(std::stod(probe(output, "format=duration")), 1.5, 0.05);
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.back(), 1.0);
    // The condition leaves out the last value, so 1.0 may appear only at the end. For 0.3, 0.99,
    // 1.0 it checks the first two. Writing i + 1 < size() also avoids the unsigned wrap of size()
    // - 1 on an empty list.
    for (size_t i = 0; i + 1 < progress.values.size(); ++i)
        EXPECT_LE(progress.values[i], 0.99);
}

TEST(ExportDriver, UnreadableSourceFailsAndKeepsTheOldOutput)
{
    TempDir dir;
    const auto junk = dir / "junk.mp4";
    {
        // The enclosing block closes the stream, so all 2048 bytes are written out before the
        // export opens the file.
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 2048; ++i)
            out.put(static_cast<char>(i * 31));
    }
    const auto output = dir / "out.mp4";
    { std::ofstream(output) << "old"; }
    VideoEditor editor;
    testing::internal::CaptureStdout();
    try {
        await(editor.exportVideo(junk, kWords, SubtitleSettings(), output, nullptr, TaskHandle()));
        FAIL() << "no error";
    } catch (const VideoEditor::ExportError& e) {
        EXPECT_EQ(e.description(), "Export failed: Asset is not readable: junk.mp4");
    }
    const auto lines = exportLines(testing::internal::GetCapturedStdout());
    // Four header lines and the two [A] lines make six, so the run stopped before any [B] step.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], "🎬 [Export] [A] asset.isReadable=false  asset.isPlayable=false");
    EXPECT_EQ(bytesOf(output), "old");
    // Comparing the whole directory also catches a temporary file left behind, which a check of
    // the old output alone would miss.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"junk.mp4", "out.mp4"}));
}

// Every spelling of the source as the destination is refused before anything is read or
// written, and the source stays as it was.
TEST(ExportDriver, RefusesToExportOntoTheSource)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "clips");
    const auto source = makeVideo(dir / "clips" / "source.mp4", {.width = 320, .height = 180, .seconds = 5});
    const std::string before = bytesOf(source);
    std::filesystem::create_symlink(source, dir / "link.mp4");
    std::filesystem::create_hard_link(source, dir / "hard.mp4");
    // The hard link is the case that tidying up paths can't settle: it is a second name for the
    // same file and resolves to itself, so only a comparison of the files' identity finds it.
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"the same path", source},
        {"a symbolic link", dir / "link.mp4"},
        {"a hard link", dir / "hard.mp4"},
        {"dir/../name", dir / "clips" / ".." / "clips" / "source.mp4"},
        {"a relative path", std::filesystem::relative(source)},
    };
    VideoEditor editor;
    for (const auto& [name, destination] : cases) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        try {
            await(editor.exportVideo(source, kWords, SubtitleSettings(), destination, nullptr, TaskHandle()));
            // ADD_FAILURE, unlike FAIL, does not return, so the capture below is still closed and
            // the remaining spellings are tried.
            ADD_FAILURE() << "no error";
        } catch (const VideoEditor::ExportError& e) {
            EXPECT_EQ(e.kind(), VideoEditor::ExportError::Kind::exportFailed);
            EXPECT_EQ(e.description(), "Export failed: The destination is the source video.");
        }
        const auto lines = exportLines(testing::internal::GetCapturedStdout());
        // Only the four header lines appear, with no [A] line: the refusal comes before the asset
        // is loaded.
        ASSERT_EQ(lines.size(), 4u);
        // The name is printed as the caller gave it, so the symbolic link shows as link.mp4 and
        // not as source.mp4.
        EXPECT_EQ(lines[3], "🎬 [Export] outputURL = " + destination.filename().string());
        // EXPECT_TRUE on the comparison keeps the bytes of a whole video out of the failure
        // message.
        EXPECT_TRUE(bytesOf(source) == before);
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mp4"));
    }
    EXPECT_EQ(namesIn(dir / "clips"), std::set<std::string>{"source.mp4"});
}

TEST(ExportDriver, CutFromTheStartHasNoTimeRangeAndCancellingLeavesNoFile)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 1280, .height = 720, .seconds = 12});
    const auto output = dir / "out.mp4";
    VideoEditor editor;
    TaskHandle task;
    Progress progress;
    // The timer needs the event loop that runs during await, so it is set up before the export
    // starts. Its copy of the handle cancels the same task as the one passed in.
    QTimer::singleShot(1500, [task] { task.cancel(); });
    testing::internal::CaptureStdout();
    const auto started = std::chrono::steady_clock::now();
    // The segment begins at 0.0, where the source has nothing earlier to serve as pre-roll. Its
    // 11.5 s make the export long enough for the cancel to arrive while it is writing.
    EXPECT_THROW(await(editor.exportVideo(source, {{"all", 0.0, 11.5}}, SubtitleSettings(), output,
                                          progress.callback(), task)),
                 CancellationError);
    const auto lines = exportLines(testing::internal::GetCapturedStdout());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    for (const auto& line : lines)
        EXPECT_EQ(line.find("timeRange"), std::string::npos) << line;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "🎬 [Export] [E] status=cancelled  error=none");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"source.mp4"});
    // Progress calls still queued at the cancel are delivered now, so the check below covers them
    // too and finds a late 1.0.
    runPosted();
    for (double p : progress.values)
        EXPECT_LE(p, 0.99);
}

// An editor that goes away while its operation is suspended is never reached again: the
// operation runs to its end on its own.
TEST(ExportDriver, OperationsOutliveTheirEditor)
{
    TempDir dir;
    const auto source = makeVideo(dir / "source.mp4", {.width = 320, .height = 180, .seconds = 5});
    auto editor = std::make_unique<VideoEditor>();
    auto building = editor->buildBundle(source, kWords, SubtitleSettings());
    // A QCoro task starts running when it is called, so the editor is destroyed here with the
    // operation already under way.
    editor.reset();
    EXPECT_EQ(await(std::move(building)).subtitleEntries.size(), 1u);

    editor = std::make_unique<VideoEditor>();
    const auto output = dir / "out.mp4";
    auto writing = editor->exportVideo(source, kWords, SubtitleSettings(), output, nullptr, TaskHandle());
    editor.reset();
    testing::internal::CaptureStdout();
    await(std::move(writing));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(probe(output, "stream=width,height", "v:0"), "1080\n1920");
}
