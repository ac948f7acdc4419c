#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace korvani {

// The hand-off between two stages of a pipeline: bounded, so a fast producer waits instead of
// filling memory, with an end-of-stream mark and a serial. A flush starts a new serial: the queue
// is emptied, and items made for an older serial are refused, so nothing stale goes downstream.
// close() ends both sides for good. Thread-safe: one producer, one consumer.
template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Producer: waits while the queue is full. False when `item` is stale or the queue closed.
    bool push(T item, int serial = 0)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || serial != serial_ || items_.size() < capacity_; });
        if (closed_ || serial != serial_)
            return false;
        items_.push_back(std::move(item));
        changeLocked();
        return true;
    }
    // Producer: no item follows for `serial`.
    void markEnd(int serial = 0)
    {
        std::lock_guard lock(mutex_);
        if (serial != serial_)
            return;
        ended_ = true;
        changeLocked();
    }

    // Consumer: waits for the next item; nothing once the queue is empty and ended or closed.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || ended_ || !items_.empty(); });
        if (items_.empty())
            return std::nullopt;
        std::optional<T> item = std::move(items_.front());
        items_.pop_front();
        changeLocked();
        return item;
    }

    // Consumer that looks before it takes: what the queue holds, read at one moment.
    struct View {
        int serial = 0;
        std::optional<T> front;
        std::optional<T> second;
        bool atEnd = false;   // empty, and nothing follows
        bool primed = false;  // full, or holding everything up to the end
        unsigned long changes = 0;
    };
    View view() const
    {
        std::lock_guard lock(mutex_);
        View view;
        view.serial = serial_;
        if (!items_.empty())
            view.front = items_.front();
        if (items_.size() > 1)
            view.second = items_[1];
        view.atEnd = ended_ && items_.empty();
        view.primed = ended_ || items_.size() >= capacity_;
        view.changes = changes_;
        return view;
    }
    // Removes the front item if it still belongs to `serial`.
    void dropFront(int serial)
    {
        std::lock_guard lock(mutex_);
        if (items_.empty() || serial != serial_)
            return;
        items_.pop_front();
        changeLocked();
    }
    // Waits until something changes after `view` was taken, or `deadline` passes.
    void waitUntil(const View& view, std::chrono::steady_clock::time_point deadline) const
    {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return closed_ || changes_ != view.changes; });
    }

    // Starts `serial`: drops every item and wakes a producer that waits.
    void flush(int serial)
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        serial_ = serial;
        ended_ = false;
        changeLocked();
    }
    // Wakes a consumer that waits (something outside the queue changed).
    void wake()
    {
        std::lock_guard lock(mutex_);
        changeLocked();
    }
    // Refuses every further item; the consumer takes what is left, then nothing.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changeLocked();
    }
    bool isClosed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    void changeLocked()
    {
        ++changes_;
        changed_.notify_all();
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    std::deque<T> items_;
    int serial_ = 0;
    bool ended_ = false;
    bool closed_ = false;
    unsigned long changes_ = 0;
};

} // namespace korvani
