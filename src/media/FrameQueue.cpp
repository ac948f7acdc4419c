/*
 * Passes pictures from a producer to a consumer under one mutex and one condition variable. Each
 * change to the state raises a counter and notifies all waiters. The consumer takes a snapshot,
 * acts on it, then waits with that same snapshot, so a change made in between ends the wait at
 * once instead of being missed.
 */
#include "FrameQueue.h"

namespace korvani {

bool FrameQueue::push(Entry entry)
{
    std::unique_lock lock(mutex_);
    // The serial is part of the condition because a flush can come during the wait; the entry is
    // then refused even though there is room.
    changed_.wait(lock, [&] { return stopped_ || entry.serial != serial_ || entries_.size() < capacity_; });
    if (stopped_ || entry.serial != serial_)
        return false;
    entries_.push_back(std::move(entry));
    ++changes_;
    changed_.notify_all();
    return true;
}

void FrameQueue::markEnd(int serial)
{
    std::lock_guard lock(mutex_);
    if (serial != serial_)
        return;
    ended_ = true;
    ++changes_;
    changed_.notify_all();
}

FrameQueue::View FrameQueue::view() const
{
    std::lock_guard lock(mutex_);
    View view;
    view.serial = serial_;
    if (!entries_.empty())
        view.front = entries_.front();
    if (entries_.size() > 1)
        view.second = entries_[1];
    view.atEnd = ended_ && entries_.empty();
    // With a capacity of 3, two entries count as primed only once the end is marked.
    view.primed = ended_ || entries_.size() >= capacity_;
    view.changes = changes_;
    return view;
}

// The serial keeps a consumer acting on an old view from removing the first frame of a newer
// serial.
void FrameQueue::pop(int serial)
{
    std::lock_guard lock(mutex_);
    if (entries_.empty() || serial != serial_)
        return;
    entries_.pop_front();
    ++changes_;
    changed_.notify_all();
}

void FrameQueue::waitUntil(const View& view, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return stopped_ || changes_ != view.changes; });
}

void FrameQueue::flush(int serial)
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    serial_ = serial;
    ended_ = false;
    ++changes_;
    changed_.notify_all();
}

void FrameQueue::wake()
{
    std::lock_guard lock(mutex_);
    ++changes_;
    changed_.notify_all();
}

void FrameQueue::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ++changes_;
    changed_.notify_all();
}

bool FrameQueue::isStopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace korvani
