// vlc/frame_schedule.cpp - the runs and dates of one block, cut at the frame ends of the core's
// frame clock. Pure arithmetic on one instance's counters; the filter calls it from VLC's audio
// thread.
#include "vlc/frame_schedule.h"

#include <algorithm>

namespace vorbel_vlc {

FrameSchedule::FrameSchedule(uint32_t rate, uint32_t fps) : rate_(rate < 1 ? 1 : rate)
{
    clock_.SetAudioRate(rate_);
    clock_.SetFrameRate(fps < 1 ? 1 : fps, 1);
}

uint64_t FrameSchedule::SamplesUntilFrameEnd() const
{
    // A frame shorter than one sample (fps above rate) still takes one.
    return std::max<uint64_t>(clock_.SamplesUntilFrameEnd(), 1);
}

bool FrameSchedule::Consume(uint64_t count)
{
    return clock_.Consume(count);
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
    clock_.Restart();
}

} // namespace vorbel_vlc
