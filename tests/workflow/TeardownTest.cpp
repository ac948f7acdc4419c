// Destroying the editor state while an operation is suspended, as closing the window does: the
// operation ends first, nothing resumes into the freed state (AddressSanitizer watches the
// runs), and no thread or temporary file stays behind.
#include "EditorTestSupport.h"

#include "Fixtures.h"
#include "transcription/PocketSphinxDecoder.h"
#include "transcription/SpeechModel.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

extern char** environ;

using namespace korvani;
using namespace korvani::test;

namespace {

class TeardownTest : public WorkflowTest {
protected:
    static void SetUpTestSuite()
    {
        WorkflowTest::SetUpTestSuite();
        longVideo_ = makeSpokenVideo(folder() / "long.mp4", 30);
    }
    static inline std::filesystem::path longVideo_;
};

// The program (its own entry and set-up) run to `moment` and sent `signal` there (0: none, it
// ends by itself), with its temporary folder and its settings in `home`; returns the status
// waitpid() gives, or -1 when it did not end in time.
int runToMoment(const std::string& moment, const std::filesystem::path& video, const std::filesystem::path& destination,
                const std::filesystem::path& home, int signal)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        // A program that ends by itself checks for leaks; its report then carries whole stacks,
        // which the suppressions of the Qt libraries' own leaks need (Qt keeps no frame
        // pointers). Collecting them slows every allocation down, so only then.
        if (signal == 0 && variable.starts_with("ASAN_OPTIONS="))
            variable += ":fast_unwind_on_malloc=0";
        if (!variable.starts_with("TMPDIR=") && !variable.starts_with("XDG_CONFIG_HOME=") &&
            !variable.starts_with("XDG_CACHE_HOME="))
            environment.push_back(variable);
    }
    environment.push_back("TMPDIR=" + (home / "tmp").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    // Qt would make its runtime folder in the temporary one.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        environment.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    }
    std::filesystem::create_directories(home / "tmp");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = KORVANI_QUIT_HOST, momentArg = moment, videoArg = video.string(),
                destinationArg = destination.string();
    char* argv[] = {program.data(), momentArg.data(), videoArg.data(), destinationArg.data(), nullptr};

    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return -1;
    }

    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (printed.find("reached\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{output[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        printed.append(buffer, size_t(got));
    }
    EXPECT_NE(printed.find("reached\n"), std::string::npos) << moment << " not reached:\n" << printed;
    if (signal != 0)
        ::kill(pid, signal);
    // Its output keeps flowing while it ends; a full pipe would hold it up.
    int status = -1;
    while (std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60)) {
        char buffer[4096];
        while (::read(output[0], buffer, sizeof buffer) > 0) {
        }
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(output[0]);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

} // namespace

TEST_F(TeardownTest, DestroyingTheEditorMidOperationEndsTheOperationFirst)
{
    struct Case {
        const char* moment;
        // Starts the operation and returns once it is suspended at the moment.
        std::function<void(Editor&, const std::filesystem::path& destination)> reach;
    };
    const auto withTwoWords = [](Editor& editor) {
        editor.open(spokenVideo());
        ContentViewProbe::setWords(*editor.view, {{"first", 1.0, 2.5}, {"second", 3.0, 6.5}}, {0, 1});
    };
    const std::vector<Case> cases{
        {"recognising speech",
         [](Editor& editor, const auto&) {
             editor.open(longVideo_);
             editor.view->transcribe();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0.3 || !editor.view->isProcessing(); },
                                  std::chrono::seconds(60)));
             ASSERT_EQ(editor.view->statusText(), "Transcribing speech…");
             ASSERT_EQ(countAudioFiles(audioFolder()), 1);
         }},
        {"building the bundle",
         [&](Editor& editor, const auto&) {
             withTwoWords(editor);
             editor.view->preview();
             ASSERT_TRUE(editor.view->isBuildingPreview());
         }},
        {"waiting for the player",
         [&](Editor& editor, const auto&) {
             withTwoWords(editor);
             editor.view->preview();
             ASSERT_TRUE(runUntil([&] { return editor.view->previewPlayer() || !editor.view->isBuildingPreview(); }));
             ASSERT_TRUE(editor.view->isBuildingPreview());
         }},
        {"exporting",
         [&](Editor& editor, const std::filesystem::path& destination) {
             withTwoWords(editor);
             ASSERT_NO_FATAL_FAILURE(editor.buildPreview());
             ASSERT_TRUE(editor.view->previewBundle());
             editor.panels->destinations.push_back(destination);
             editor.view->exportVideo();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0 || !editor.view->isExporting(); },
                                  std::chrono::seconds(60)));
             ASSERT_TRUE(editor.view->isExporting());
         }},
        {"extracting audio",
         [](Editor& editor, const auto&) {
             editor.open(longVideo_);
             editor.view->transcribe();
             ASSERT_TRUE(runUntil([&] { return editor.view->overallProgress() > 0 || !editor.view->isProcessing(); }));
             ASSERT_EQ(editor.view->statusText(), "Extracting audio…");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempDir destinationFolder;
        int threadsBefore = 0;
        {
            Editor editor;
            threadsBefore = threadCount();
            ASSERT_NO_FATAL_FAILURE(c.reach(editor, destinationFolder / "clip.mp4"));
            ASSERT_TRUE(editor.view->isAnyActive());
            editor.view.reset();
        }
        // Whatever the operation had posted runs now, into nothing of the destroyed state.
        EXPECT_TRUE(runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
            << "work still running";
        runPosted();
        QThreadPool::globalInstance()->waitForDone();  // its idle threads
        // A decoder the recogniser was loading ahead is loaded and freed first: over a second
        // under the sanitizers, more on a busy machine. Its freeing starts on a thread of its own
        // once the loading thread has ended, so the count of threads alone can dip before it.
        const auto pool = DecoderPool::forModel(*SpeechModel::installed("en-US"));
        EXPECT_TRUE(runUntil([&] { return pool->decoderCount() == 0 && threadCount() <= threadsBefore; },
                             std::chrono::seconds(20)))
            << threadCount() << " threads, " << threadsBefore << " before: " << threadNames() << "; "
            << pool->decoderCount() << " decoders";
        EXPECT_EQ(countAudioFiles(audioFolder()), 0);
        // Neither the file under the chosen name nor the one it was being written into.
        EXPECT_TRUE(std::filesystem::is_empty(destinationFolder.path()));
    }
}

// A signal that asks the program to end (a logout, kill, Ctrl-C) quits it as closing the window
// does: the running export or transcription is cancelled and awaited, nothing is left in the
// temporary folder or beside the destination, the earlier file is as it was, and the process
// ends by that signal.
TEST_F(TeardownTest, ASignalToEndTheProgramQuitsItAsClosingTheWindowDoes)
{
    for (const char* moment : {"exporting", "extracting", "recognising"}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(moment) + ", " + strsignal(signal));
            TempDir home;
            std::filesystem::create_directory(home / "out");
            const auto destination = home / "out" / "korvani_output.mp4";
            std::ofstream(destination) << "an earlier export";
            const auto& video = std::string(moment) == "exporting" ? spokenVideo() : longVideo_;
            const auto started = std::chrono::steady_clock::now();
            const int status = runToMoment(moment, video, destination, home.path(), signal);
            std::printf("%s, %s: %.1f s\n", moment, strsignal(signal),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            EXPECT_EQ(namesIn(home / "tmp"), std::set<std::string>{});
            EXPECT_EQ(namesIn(home / "out"), std::set<std::string>{"korvani_output.mp4"});
            EXPECT_EQ(bytesOf(destination), "an earlier export");
        }
    }
}

// Closing the window while the preview plays its sound ends the process with status 0, through
// none of the libraries' exit handlers: Qt's sound teardown there now and then aborts.
TEST_F(TeardownTest, ClosingTheWindowWhilePreviewingEndsTheProcessCleanly)
{
    TempDir home;
    const int status = runToMoment("previewing", spokenVideo(), home / "unused.mp4", home.path(), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(namesIn(home / "tmp"), std::set<std::string>{});
}
