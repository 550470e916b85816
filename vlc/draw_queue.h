// vlc/draw_queue.h - the work the filter hands its draw thread: runs of audio, and frames to draw.
//
// VLC's audio thread must never wait for a picture, so the filter only queues: each item is a
// run of audio, a block of VLC's own holding the run's samples (the first two channels,
// interleaved: the plugin's one copy of the audio) after a RunHeader that says whether the run
// ends a frame, the frame's picture date and its time for the module. The items go through one
// of VLC's block FIFOs (vlc_fifo_*), whose lock also guards the flags below. The draw thread
// takes the items in order, so every frame is drawn from exactly the audio up to its end, and
// waits with each frame until shortly before its date, so that few pictures are in VLC's hands
// when the stream jumps. A flush drops what is queued, cuts that wait short and tells the draw
// thread to forget its buffered audio before the next item; a full queue drops its oldest item.
// At the end of a stream the filter waits until the draw thread has taken and finished every
// item. Thread-safe: one producer (the filter), one consumer (the draw thread).
#pragma once

#include <vlc_common.h>

#include <vlc_block.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vorbel_vlc {

// What a run says beside its samples; the samples follow it in the block.
struct alignas(16) RunHeader {
    bool ends_frame = false; // the audio ends a frame: draw it afterwards
    int64_t date = 0;        // when the frame is shown, in VLC's clock (microseconds)
    uint32_t host_word = 0;  // the frame's time for the module, in milliseconds
};

// Returns a block holding the header and the first `keep` channels of count sample frames of
// interleaved audio with `channels` channels; nullptr when VLC has no memory for it.
block_t *NewRun(const RunHeader &header, const float *samples, size_t count, unsigned channels,
                unsigned keep);
// Returns the run's header and its samples (i_nb_samples frames of the kept channels).
const RunHeader &HeaderOf(const block_t *run);
const float *SamplesOf(const block_t *run);

class DrawQueue {
public:
    // Holds at most max_items items (at least 1).
    explicit DrawQueue(size_t max_items);
    ~DrawQueue();
    DrawQueue(const DrawQueue &) = delete;
    DrawQueue &operator=(const DrawQueue &) = delete;

    // Appends a run (nullptr is ignored), dropping the oldest when the queue is full.
    void Push(block_t *run);
    // Drops every queued item; the next Pop reports the flush.
    void Flush();
    // Wakes the consumer for good: Pop returns nullptr from now on.
    void Stop();
    // Waits for an item or Stop. Returns nullptr once stopped; else the oldest item, which the
    // caller releases, and sets *flushed to whether a Flush came since the previous Pop.
    // Calling it again says that the consumer has finished the previous item.
    block_t *Pop(bool *flushed);
    // Waits until every item pushed so far has been taken and finished, or Stop.
    void WaitUntilIdle();
    // Waits until the time given; returns false instead when a Flush or Stop comes first (or
    // came since the last Pop), which makes the frame the consumer holds stale.
    bool WaitUntil(std::chrono::steady_clock::time_point time);
    // Returns how many items were dropped because the queue was full.
    uint64_t DroppedCount() const;

private:
    const size_t max_items_;
    block_fifo_t *fifo_;   // the items, oldest first; its lock guards the fields below
    vlc_cond_t idle_;      // the consumer finished its item with none queued, or Stop
    bool flushed_ = false; // a Flush came since the last Pop
    bool busy_ = false;    // the consumer holds an item it has not finished
    uint64_t dropped_ = 0;
    // Written under the FIFO's lock, read by the wait for a frame's time too: VLC's FIFO offers
    // plugins no timed wait, so that wait has a lock of its own, told of each Flush and Stop.
    std::atomic<bool> stopped_{false};
    std::atomic<uint64_t> flushes_{0}; // Flush calls so far
    uint64_t flushes_at_pop_ = 0;      // flushes_ when the consumer took its item; its own
    std::mutex stale_lock_;
    std::condition_variable stale_; // a Flush or Stop came
};

} // namespace vorbel_vlc
