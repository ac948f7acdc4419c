#include "base/Continuation.h"
#include "base/MainThread.h"
#include "base/ProgressRelay.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <coroutine>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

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

// A coroutine that its caller owns and destroys, so a wait that never resumes frees its frame.
struct OwnedWait {
    struct promise_type {
        OwnedWait get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~OwnedWait() { handle.destroy(); }
};
OwnedWait waitInto(Continuation<int> c, std::optional<int>* got)
{
    *got = co_await c;
}

// Deletes `owner` the way the event loop does: deleteLater(), then the deferred deletions.
void deleteFromTheEventLoop(QObject* owner)
{
    owner->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs what is posted to the main thread, as the event loop does.
void runPosted()
{
    QCoreApplication::sendPostedEvents();
}
} // namespace

TEST(Continuation, FirstResumeFromAnyThreadWinsAndResumesOnTheMainThread)
{
    QObject owner;
    Continuation<int> c(&owner);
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
    QObject owner;
    Continuation<int> early(&owner);
    early.resume(3);
    bool onMain = false;
    EXPECT_EQ(test::await(waitFor(early, &onMain)), 3);

    Continuation<> failing(&owner);
    auto task = waitVoid(failing);
    failing.fail(std::make_exception_ptr(std::runtime_error("boom")));
    failing.resume();
    EXPECT_THROW(test::await(std::move(task)), std::runtime_error);
}

// Completions resume through their owner: one that arrives, from any thread, after its owner
// has gone is dropped; while the owner lives, it is delivered.
TEST(Continuation, ACompletionAfterItsOwnerIsGoneIsDropped)
{
    for (const bool ownerGoes : {false, true}) {
        SCOPED_TRACE(ownerGoes ? "owner gone" : "owner kept");
        auto* owner = new QObject;
        std::optional<int> resumed;
        Continuation<int> c(owner);
        const OwnedWait waiting = waitInto(c, &resumed);
        std::vector<double> progress;
        ProgressRelay relay(owner, [&](double p) { progress.push_back(p); });
        bool posted = false;
        const QPointer<QObject> context = owner;
        if (ownerGoes)
            deleteFromTheEventLoop(owner);
        std::thread worker([&] {
            c.resume(5);
            relay.post(0.5);
            relay.postFinal(1.0);
            postToMain(context, [&] { posted = true; });
        });
        worker.join();
        runPosted();
        EXPECT_EQ(resumed.has_value(), !ownerGoes);
        const std::vector<double> delivered = ownerGoes ? std::vector<double>{} : std::vector<double>{0.5, 1.0};
        EXPECT_EQ(progress, delivered);
        EXPECT_EQ(posted, !ownerGoes);
        if (!ownerGoes)
            deleteFromTheEventLoop(owner);
    }
}
