// vlc/draw_queue.cpp - the queue between the filter (VLC's audio thread) and the draw thread.
// Owns the queued items and the flush and stop flags, all under one lock.
#include "vlc/draw_queue.h"

#include <utility>

namespace vorbel_vlc {

// A limit of 0 becomes 1, since Push would otherwise call pop_front on an empty deque, which is
// undefined.
DrawQueue::DrawQueue(size_t max_items) : max_items_(max_items < 1 ? 1 : max_items) {}

void DrawQueue::Push(DrawWork work)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (items_.size() >= max_items_) {
            items_.pop_front();
            dropped_++;
        }
        items_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void DrawQueue::Flush()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        items_.clear();
        flushed_ = true;
    }
    ready_.notify_all();
}

void DrawQueue::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }
    ready_.notify_all();
    idle_.notify_all();
}

bool DrawQueue::Pop(DrawWork *work, bool *flushed)
{
    std::unique_lock<std::mutex> hold(lock_);
    // Cleared before the wait, or WaitUntilIdle would hang while the consumer sleeps here with
    // nothing queued.
    busy_ = false;
    if (items_.empty())
        idle_.notify_all();
    // A Flush wakes this wait but leaves the queue empty, so flushed_ stays set until an item is
    // taken.
    ready_.wait(hold, [this] { return stopped_ || !items_.empty(); });
    if (stopped_)
        return false;
    *work = std::move(items_.front());
    items_.pop_front();
    *flushed = flushed_;
    flushed_ = false;
    busy_ = true;
    return true;
}

void DrawQueue::WaitUntilIdle()
{
    std::unique_lock<std::mutex> hold(lock_);
    // Pop removes an item before the consumer works on it, so an empty queue alone would end this
    // wait early.
    idle_.wait(hold, [this] { return stopped_ || (items_.empty() && !busy_); });
}

bool DrawQueue::WaitUntil(std::chrono::steady_clock::time_point time)
{
    std::unique_lock<std::mutex> hold(lock_);
    // wait_until returns the predicate's value, so a timeout gives true; flushed_ stays set for
    // the next Pop to report.
    return !ready_.wait_until(hold, time, [this] { return stopped_ || flushed_; });
}

uint64_t DrawQueue::DroppedCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return dropped_;
}

} // namespace vorbel_vlc
