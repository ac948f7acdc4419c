/*
 * Exercises cancellation through TaskHandle: when handlers run, how copies share state, and what
 * the end of a handler's scope guarantees. The object returned by onCancel() is that scope, and
 * destroying it withdraws the handler. The later tests cancel from a second thread and use atomics
 * to force the order of events.
 */
#include "base/Error.h"
#include "base/TaskHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using korvani::CancellationError;
using korvani::TaskHandle;

TEST(TaskHandle, HandlerRunsOnceOnCancelAndNotAfterItsScope)
{
    TaskHandle task;
    int calls = 0;
    {
        auto scope = task.onCancel([&] { ++calls; });
        EXPECT_FALSE(task.isCancelled());
        task.cancel();
        task.cancel();
        EXPECT_EQ(calls, 1);
    }
    TaskHandle other;
    {
        auto scope = other.onCancel([&] { ++calls; });
    }
    other.cancel();
    // The second handler was withdrawn with its scope, so the count stays at 1 although its task
    // is cancelled.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(other.isCancelled());
}

TEST(TaskHandle, HandlerInstalledAfterCancelRunsAtOnce)
{
    TaskHandle task;
    task.cancel();
    bool ran = false;
    auto scope = task.onCancel([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(task.checkCancellation(), CancellationError);
}

TEST(TaskHandle, CopiesShareState)
{
    TaskHandle a;
    TaskHandle b = a;
    b.cancel();
    EXPECT_TRUE(a.isCancelled());
    EXPECT_TRUE(a == b);
    // Equality means the same shared state; a fresh handle has its own.
    EXPECT_FALSE(a == TaskHandle());
}

TEST(TaskHandle, ScopeEndWaitsForAHandlerRunningOnAnotherThread)
{
    TaskHandle task;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::thread canceller;
    {
        auto scope = task.onCancel([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        canceller = std::thread([&] { task.cancel(); });
        // The scope may end only once the handler is running; otherwise it could be withdrawn
        // before cancel() reached it, and finished would stay false.
        while (!started)
            std::this_thread::yield();
    }
    // Set after the 100 ms sleep, so it is true here only if the end of the scope waited for the
    // handler to return.
    EXPECT_TRUE(finished);
    canceller.join();
}

TEST(TaskHandle, ScopeEndedByAnEarlierHandlerWithdrawsItsOwn)
{
    // On the cancelling thread: the first handler ends the second one's scope, which then must not run.
    TaskHandle task;
    bool secondRan = false;
    // Held in an optional so that the first handler can end this scope with reset() while cancel()
    // is still running.
    std::optional<TaskHandle::CancellationHandler> second;
    auto first = task.onCancel([&] { second.reset(); });
    second.emplace(task.onCancel([&] { secondRan = true; }));
    task.cancel();
    EXPECT_FALSE(secondRan);

    // On another thread: a scope that ends while an earlier handler still runs does not wait for
    // that handler, nor run its own.
    TaskHandle other;
    std::atomic<bool> laterEnded{false};
    std::atomic<bool> laterRan{false};
    std::atomic<bool> earlierStarted{false};
    std::optional<TaskHandle::CancellationHandler> later;
    auto earlier = other.onCancel([&] {
        earlierStarted = true;
        // The deadline keeps the test from hanging: if reset() waited for this handler, laterEnded
        // would not be set until the handler had given up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!laterEnded && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    later.emplace(other.onCancel([&] { laterRan = true; }));
    std::thread canceller([&] { other.cancel(); });
    while (!earlierStarted)
        std::this_thread::yield();
    const auto endedAt = std::chrono::steady_clock::now();
    later.reset();
    laterEnded = true;
    canceller.join();
    // Close to zero when reset() returns at once, since laterEnded then releases the earlier
    // handler; about two seconds if it had waited.
    EXPECT_LT(std::chrono::steady_clock::now() - endedAt, std::chrono::seconds(1));
    EXPECT_FALSE(laterRan);
}
