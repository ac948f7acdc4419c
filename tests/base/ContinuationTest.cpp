#include "base/Continuation.h"
#include "base/MainThread.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace korvani;

namespace {
QCoro::Task<int> waitFor(Continuation<int> c, bool* resumedOnMain)
{
    const int value = co_await c;
    *resumedOnMain = isMainThread();
    co_return value;
}
QCoro::Task<> waitVoid(Continuation<> c)
{
    co_await c;
}
} // namespace

TEST(Continuation, FirstResumeFromAnyThreadWinsAndResumesOnTheMainThread)
{
    Continuation<int> c;
    bool onMain = false;
    auto task = waitFor(c, &onMain);
    std::thread a([c] { c.resume(7); });
    a.join();
    EXPECT_FALSE(c.resume(8));
    EXPECT_EQ(test::await(std::move(task)), 7);
    EXPECT_TRUE(onMain);
}

TEST(Continuation, ResumedBeforeTheWaitGoesOnAndFailuresRethrow)
{
    Continuation<int> early;
    early.resume(3);
    bool onMain = false;
    EXPECT_EQ(test::await(waitFor(early, &onMain)), 3);

    Continuation<> failing;
    auto task = waitVoid(failing);
    failing.fail(std::make_exception_ptr(std::runtime_error("boom")));
    failing.resume();
    EXPECT_THROW(test::await(std::move(task)), std::runtime_error);
}
