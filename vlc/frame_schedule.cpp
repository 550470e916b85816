// vlc/frame_schedule.cpp - the sample count at which each frame of the visualisation ends, and
// the runs and dates of one block. Pure arithmetic on one instance's counters; the filter calls
// it from VLC's audio thread.
#include "vlc/frame_schedule.h"

#include <algorithm>

namespace vorbel_vlc {

FrameSchedule::FrameSchedule(uint32_t rate, uint32_t fps)
    : rate_(rate < 1 ? 1 : rate), fps_(fps < 1 ? 1 : fps)
{
}

// In 64 bits: a day of 384 kHz audio is 3.3e10 samples, times a frame rate of 120 stays far
// below 2^64, so frame ends never wrap in a real stream.
uint64_t FrameSchedule::FrameEnd(uint64_t n) const
{
    return (n + 1) * rate_ / fps_;
}

uint64_t FrameSchedule::SamplesUntilFrameEnd() const
{
    const uint64_t end = FrameEnd(frame_);
    // A frame shorter than one sample (fps above rate) still takes one.
    return end > consumed_ ? end - consumed_ : 1;
}

bool FrameSchedule::Consume(uint64_t count)
{
    consumed_ += count;
    if (consumed_ < FrameEnd(frame_))
        return false;
    frame_++;
    return true;
}

// The date is reckoned from the block's own start for every run, never by adding up run
// lengths, so rounding to whole microseconds cannot build up along a block.
std::vector<BlockRun> FrameSchedule::CutBlock(uint64_t count, int64_t start)
{
    std::vector<BlockRun> runs;
    uint64_t offset = 0;
    while (offset < count) {
        BlockRun run;
        run.offset = offset;
        run.count = std::min(count - offset, SamplesUntilFrameEnd());
        run.ends_frame = Consume(run.count);
        offset += run.count;
        run.date = start + static_cast<int64_t>(
                               offset * static_cast<uint64_t>(DATE_UNITS_PER_SECOND) / rate_);
        runs.push_back(run);
    }
    return runs;
}

void FrameSchedule::Restart()
{
    frame_ = 0;
    consumed_ = 0;
}

} // namespace vorbel_vlc
