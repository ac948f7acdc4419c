#pragma once

#include "MediaTime.h"

#include <QVideoFrame>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace korvani {

// The rendered pictures waiting to be shown, bounded, with an end-of-stream mark. A seek
// starts a new serial: the queue is emptied, and frames made for an older serial are refused,
// so nothing stale reaches the screen. Thread-safe: one producer, one consumer.
class FrameQueue {
public:
    struct Entry {
        int serial = 0;
        MediaTime time;  // composition time the picture shows
        QVideoFrame frame;
    };

    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // Producer: waits while the queue is full. False when the entry is stale or the queue stopped.
    bool push(Entry entry);
    // Producer: no frame follows for `serial`.
    void markEnd(int serial);

    // Consumer: what the queue holds, read at one moment.
    struct View {
        int serial = 0;
        std::optional<Entry> front;
        std::optional<Entry> second;
        bool atEnd = false;   // empty, and nothing follows
        bool primed = false;  // full, or holding everything up to the end
        unsigned long changes = 0;
    };
    View view() const;
    // Removes the front entry if it still belongs to `serial`.
    void pop(int serial);
    // Waits until something changes after `view` was taken, or `deadline` passes.
    void waitUntil(const View& view, std::chrono::steady_clock::time_point deadline) const;

    // Starts `serial`: drops every frame and wakes a producer that waits.
    void flush(int serial);
    // Wakes the consumer (the clock changed).
    void wake();
    void stop();
    bool isStopped() const;

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    std::deque<Entry> entries_;
    int serial_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    unsigned long changes_ = 0;
};

} // namespace korvani
