#include "base/Error.h"
#include "base/TaskHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        while (!started)
            std::this_thread::yield();
    }
    EXPECT_TRUE(finished);
    canceller.join();
}
