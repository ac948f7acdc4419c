// The hand-off between pipeline stages: what releases a stage that waits on it, and what an older
// serial may still do.
#include "media/BoundedQueue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace korvani;
using namespace std::chrono_literals;

namespace {

using Queue = BoundedQueue<int>;

// The state letter of one of this process's threads ('S' while it sleeps in a wait).
char stateOf(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Runs `call` on a thread of its own and returns once that thread sleeps inside it, so that
// what the test does next finds it waiting.
class Waiting {
public:
    explicit Waiting(std::function<void()> call)
        : thread_([this, call = std::move(call)] {
              tid_ = gettid();
              call();
              done_ = true;
          })
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done_ && (tid_ == 0 || stateOf(tid_) != 'S') && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(done_) << "the call did not wait";
    }
    ~Waiting() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

} // namespace

TEST(BoundedQueue, WhatReleasesAProducerWaitingOnAFullQueue)
{
    const struct {
        const char* name;
        std::function<void(Queue&)> release;
        bool accepted;                     // what the waiting push returns
        std::vector<int> consumerTakes;    // then, until the queue gives nothing more
    } cases[] = {
        {"the consumer takes one", [](Queue& q) { EXPECT_EQ(q.pop(), 1); }, true, {2}},
        {"close", [](Queue& q) { q.close(); }, false, {1}},
        {"a flush to a new serial", [](Queue& q) { q.flush(1); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue(1);
        ASSERT_TRUE(queue.push(1));
        std::optional<bool> accepted;
        {
            Waiting producer([&] { accepted = queue.push(2); });
            c.release(queue);
            producer.join();
        }
        EXPECT_EQ(accepted, c.accepted);
        queue.markEnd(queue.view().serial);
        std::vector<int> taken;
        while (const auto item = queue.pop())
            taken.push_back(*item);
        EXPECT_EQ(taken, c.consumerTakes);
    }
}

TEST(BoundedQueue, WhatReleasesAConsumerWaitingOnAnEmptyQueue)
{
    const struct {
        const char* name;
        std::function<void(Queue&)> release;
        std::optional<int> taken;
    } cases[] = {
        {"an item", [](Queue& q) { q.push(7); }, 7},
        {"the end", [](Queue& q) { q.markEnd(); }, std::nullopt},
        {"close", [](Queue& q) { q.close(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue(2);
        std::optional<int> taken = -1;
        {
            Waiting consumer([&] { taken = queue.pop(); });
            c.release(queue);
        }
        EXPECT_EQ(taken, c.taken);
    }

    // A consumer that looks before it takes waits for any change: here a wake from outside.
    Queue queue(2);
    const Queue::View seen = queue.view();
    {
        Waiting consumer([&] { queue.waitUntil(seen, std::chrono::steady_clock::now() + 1h); });
        queue.wake();
    }
    EXPECT_GT(queue.view().changes, seen.changes);
}

TEST(BoundedQueue, AnOlderSerialHasNoSayAfterAFlush)
{
    Queue queue(3);
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.push(2));
    queue.markEnd();
    queue.flush(5);
    Queue::View view = queue.view();
    EXPECT_EQ(view.serial, 5);
    EXPECT_FALSE(view.front);
    EXPECT_FALSE(view.atEnd);  // the end was the old serial's

    EXPECT_FALSE(queue.push(3, 4));  // made before the flush
    queue.markEnd(4);
    ASSERT_TRUE(queue.push(6, 5));
    ASSERT_TRUE(queue.push(7, 5));
    queue.dropFront(4);
    view = queue.view();
    EXPECT_EQ(view.front, 6);
    EXPECT_EQ(view.second, 7);
    EXPECT_FALSE(view.atEnd);
    EXPECT_FALSE(view.primed);  // neither full nor ended

    queue.dropFront(5);
    queue.markEnd(5);
    view = queue.view();
    EXPECT_EQ(view.front, 7);
    EXPECT_FALSE(view.second);
    EXPECT_TRUE(view.primed);  // everything up to the end is there
    EXPECT_FALSE(view.atEnd);
    EXPECT_EQ(queue.pop(), 7);
    EXPECT_TRUE(queue.view().atEnd);
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(BoundedQueue, CloseIsForGood)
{
    Queue queue(2);
    ASSERT_TRUE(queue.push(1));
    queue.close();
    EXPECT_TRUE(queue.isClosed());
    EXPECT_FALSE(queue.push(2));
    EXPECT_EQ(queue.pop(), 1);  // the consumer takes what is left
    EXPECT_EQ(queue.pop(), std::nullopt);
    queue.flush(1);  // a flush does not reopen it
    EXPECT_FALSE(queue.push(2, 1));
    EXPECT_TRUE(queue.isClosed());
    // A consumer looking at a closed queue returns at once instead of waiting for its deadline.
    queue.waitUntil(queue.view(), std::chrono::steady_clock::now() + 1h);
}
