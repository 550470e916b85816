// vlc/draw_queue.cpp - the queue between the filter (VLC's audio thread) and the draw thread,
// over one of VLC's block FIFOs. Owns the FIFO and the flush, stop and idle state.
#include "vlc/draw_queue.h"

#include <cstring>
#include <new>

namespace vorbel_vlc {

block_t *NewRun(const RunHeader &header, const float *samples, size_t count, unsigned channels,
                unsigned keep)
{
    block_t *run = block_Alloc(sizeof(RunHeader) + count * keep * sizeof(float));
    if (run == nullptr)
        return nullptr;
    new (run->p_buffer) RunHeader(header);
    float *out = reinterpret_cast<float *>(run->p_buffer + sizeof(RunHeader));
    for (size_t i = 0; i < count; i++)
        for (unsigned c = 0; c < keep; c++)
            out[i * keep + c] = samples[i * channels + c];
    run->i_nb_samples = static_cast<unsigned>(count);
    run->i_pts = run->i_dts = header.date;
    return run;
}

const RunHeader &HeaderOf(const block_t *run)
{
    return *reinterpret_cast<const RunHeader *>(run->p_buffer);
}

const float *SamplesOf(const block_t *run)
{
    return reinterpret_cast<const float *>(run->p_buffer + sizeof(RunHeader));
}

DrawQueue::DrawQueue(size_t max_items)
    : max_items_(max_items < 1 ? 1 : max_items), fifo_(block_FifoNew())
{
    vlc_cond_init(&idle_);
}

DrawQueue::~DrawQueue()
{
    block_FifoRelease(fifo_);
    vlc_cond_destroy(&idle_);
}

// Wakes a consumer waiting for a frame's time: its frame went stale. The lock orders the
// wake-up after the consumer's look at the flags, so that none is lost.
static void WakeStaleWait(std::mutex *lock, std::condition_variable *stale)
{
    {
        std::lock_guard<std::mutex> hold(*lock);
    }
    stale->notify_all();
}

void DrawQueue::Push(block_t *run)
{
    if (run == nullptr)
        return;
    vlc_fifo_Lock(fifo_);
    if (vlc_fifo_GetCount(fifo_) >= max_items_) {
        block_Release(vlc_fifo_DequeueUnlocked(fifo_));
        dropped_++;
    }
    // Queueing into an empty FIFO wakes the consumer's vlc_fifo_Wait.
    vlc_fifo_QueueUnlocked(fifo_, run);
    vlc_fifo_Unlock(fifo_);
}

void DrawQueue::Flush()
{
    vlc_fifo_Lock(fifo_);
    block_ChainRelease(vlc_fifo_DequeueAllUnlocked(fifo_));
    flushed_ = true;
    flushes_++;
    vlc_fifo_Unlock(fifo_);
    WakeStaleWait(&stale_lock_, &stale_);
}

void DrawQueue::Stop()
{
    vlc_fifo_Lock(fifo_);
    stopped_ = true;
    vlc_fifo_Signal(fifo_);
    vlc_cond_broadcast(&idle_);
    vlc_fifo_Unlock(fifo_);
    WakeStaleWait(&stale_lock_, &stale_);
}

block_t *DrawQueue::Pop(bool *flushed)
{
    vlc_fifo_Lock(fifo_);
    busy_ = false;
    if (vlc_fifo_IsEmpty(fifo_))
        vlc_cond_broadcast(&idle_);
    while (!stopped_ && vlc_fifo_IsEmpty(fifo_))
        vlc_fifo_Wait(fifo_);
    block_t *run = nullptr;
    if (!stopped_) {
        run = vlc_fifo_DequeueUnlocked(fifo_);
        *flushed = flushed_;
        flushed_ = false;
        flushes_at_pop_ = flushes_;
        busy_ = true;
    }
    vlc_fifo_Unlock(fifo_);
    return run;
}

void DrawQueue::WaitUntilIdle()
{
    vlc_fifo_Lock(fifo_);
    while (!stopped_ && (!vlc_fifo_IsEmpty(fifo_) || busy_))
        vlc_fifo_WaitCond(fifo_, &idle_);
    vlc_fifo_Unlock(fifo_);
}

bool DrawQueue::WaitUntil(std::chrono::steady_clock::time_point time)
{
    std::unique_lock<std::mutex> hold(stale_lock_);
    return !stale_.wait_until(hold, time,
                              [this] { return stopped_ || flushes_ != flushes_at_pop_; });
}

uint64_t DrawQueue::DroppedCount() const
{
    vlc_fifo_Lock(fifo_);
    const uint64_t dropped = dropped_;
    vlc_fifo_Unlock(fifo_);
    return dropped;
}

} // namespace vorbel_vlc
