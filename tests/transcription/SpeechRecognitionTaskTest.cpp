/*
 * Checks the lifetime of a recognition task whose handler lets go of it. The handler runs on a
 * thread named "speech", and a latch holds it there until the test has handed over its reference.
 * The test then watches the process's thread list until that name is gone.
 */
#include "Fixtures.h"
#include "transcription/SpeechRecognizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>

using namespace korvani;
using namespace korvani::test;

namespace {

bool threadNamed(const std::string& name)
{
    // Linux lists each thread of the process here, with its name in `comm`. A thread that ends
    // during the loop makes the read fail and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string found;
        if (std::getline(comm, found) && found == name)
            return true;
    }
    return false;
}

} // namespace

// A handler may drop the last reference to its task: the task's thread, which cannot join
// itself, ends and is joined on the main thread.
TEST(SpeechRecognitionTask, HandlerMayReleaseItsOwnTask)
{
    const auto recognizer = SpeechRecognizer::make("en-US");
    ASSERT_TRUE(recognizer && recognizer->isAvailable());
    TempDir dir;
    const auto silent = dir / "silent.m4a";
    ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "1", "-c:a", "aac", silent.string()});

    struct Holder {
        std::shared_ptr<SpeechRecognitionTask> task;
        std::latch handedOver{1};
        std::atomic<bool> answered{false};
    };
    const auto holder = std::make_shared<Holder>();
    auto task = recognizer->recognitionTask(silent, [holder](std::optional<SpeechRecognitionResult> result,
                                                             std::exception_ptr error) {
        // Without this wait the handler could run while the holder is still empty, and the last
        // reference would be dropped elsewhere.
        holder->handedOver.wait();
        // Moving empties the holder; the reference itself goes when the handler returns.
        const auto last = std::move(holder->task);
        holder->answered = result && !error;
    });
    EXPECT_TRUE(spinUntil([] { return threadNamed("speech"); }));
    holder->task = std::move(task);
    holder->handedOver.count_down();
    EXPECT_TRUE(spinUntil([&] { return holder->answered && !threadNamed("speech"); }));
    EXPECT_FALSE(holder->task);
}
