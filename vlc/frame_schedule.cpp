// vlc/frame_schedule.cpp - the sample count at which each frame of the visualisation ends.
// Pure arithmetic on one instance's counters; the filter calls it from VLC's audio thread.
#include "vlc/frame_schedule.h"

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

void FrameSchedule::Restart()
{
    frame_ = 0;
    consumed_ = 0;
}

} // namespace vorbel_vlc
