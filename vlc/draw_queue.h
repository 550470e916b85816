// vlc/draw_queue.h - the work the filter hands its draw thread: audio to push, frames to draw.
//
// VLC's audio thread must never wait for a picture, so the filter only queues: each item is a
// run of audio (the first two channels, interleaved) and, when the run ends a frame, that
// frame's picture date. The draw thread takes the items in order, so every frame is drawn from
// exactly the audio up to its end, and waits with each frame until shortly before its date, so
// that few pictures are in VLC's hands when the stream jumps. A flush drops what is queued,
// cuts that wait short and tells the draw thread to forget its buffered audio before the next
// item; a full queue drops its oldest item. At the
// end of a stream the filter waits until the draw thread has taken and finished every item.
// Thread-safe: one producer (the filter), one consumer (the draw thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vorbel_vlc {

struct DrawWork {
    std::vector<float> samples; // interleaved, channels to a sample frame
    int channels = 0;           // 1 or 2
    int rate = 0;               // samples a second, per channel
    bool draw = false;          // the audio ends a frame: draw it afterwards
    int64_t date = 0;           // when the frame is shown, in VLC's clock (microseconds)
    uint32_t host_word = 0;     // the frame's time for the module, in milliseconds
};

class DrawQueue {
public:
    // Holds at most max_items items (at least 1).
    explicit DrawQueue(size_t max_items);

    // Appends an item, dropping the oldest when the queue is full.
    void Push(DrawWork work);
    // Drops every queued item; the next Pop reports the flush.
    void Flush();
    // Wakes the consumer for good: Pop returns false from now on.
    void Stop();
    // Waits for an item or Stop. Returns false once stopped; else moves the oldest item into
    // *work and sets *flushed to whether a Flush came since the previous Pop. Calling it again
    // says that the consumer has finished the previous item.
    bool Pop(DrawWork *work, bool *flushed);
    // Waits until every item pushed so far has been taken and finished, or Stop.
    void WaitUntilIdle();
    // Waits until the time given; returns false instead when a Flush or Stop comes first (or
    // came since the last Pop), which makes the frame the consumer holds stale.
    bool WaitUntil(std::chrono::steady_clock::time_point time);
    // Returns how many items were dropped because the queue was full.
    uint64_t DroppedCount() const;

private:
    const size_t max_items_;
    mutable std::mutex lock_;
    std::condition_variable ready_; // an item came, a Flush or Stop
    std::condition_variable idle_;  // the consumer finished its item with none queued
    std::deque<DrawWork> items_;    // oldest first
    bool flushed_ = false;          // a Flush came since the last Pop
    bool stopped_ = false;
    bool busy_ = false; // the consumer holds an item it has not finished
    uint64_t dropped_ = 0;
};

} // namespace vorbel_vlc
