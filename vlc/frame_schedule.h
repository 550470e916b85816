// vlc/frame_schedule.h - where the visualisation's frames fall in the audio VLC hands it, and
// when each is shown.
//
// Frame n ends at sample floor((n + 1) * rate / fps), counted from the first sample after the
// schedule's start or restart (a flush), so a second of audio holds exactly fps frames
// whatever the size of VLC's blocks, and the picture of frame n shows the audio up to its end.
// CutBlock cuts one of VLC's blocks at the frame ends it holds and dates each frame by the
// block's own timestamp plus the time of the frame's last sample within the block: the moment
// that sample has played. A frame that ends in a block is cut from that block, never held
// back for the next one. Where frames end is the core's frame clock (core/frame_clock.h); the
// schedule adds the dates and does arithmetic only. The filter keeps one per instance on VLC's
// audio thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/frame_clock.h"

namespace vorbel_vlc {

// VLC's timestamps count microseconds (CLOCK_FREQ); the plugin checks that they still do.
constexpr int64_t DATE_UNITS_PER_SECOND = 1000000;

// One run of a block's audio as the filter queues it for the draw thread.
struct BlockRun {
    uint64_t offset = 0;     // the run's first sample within the block
    uint64_t count = 0;      // samples in the run, at least 1
    bool ends_frame = false; // the run's last sample is the last of a frame
    int64_t date = 0;        // when the run's last sample has played: the block's start
                             // plus offset + count samples, in microseconds
};

class FrameSchedule {
public:
    // Schedules fps frames a second of audio at rate samples a second (both at least 1).
    FrameSchedule(uint32_t rate, uint32_t fps);

    // Returns how many samples are left until the current frame's end, at least 1.
    uint64_t SamplesUntilFrameEnd() const;
    // Counts count samples, at most SamplesUntilFrameEnd(), as heard; returns whether they
    // end the current frame, which moves the schedule on to the next.
    bool Consume(uint64_t count);
    // Cuts a block of count samples whose first sample plays at start (microseconds) into runs
    // that end at the frame ends it holds, counting them all as heard (Consume); each run is
    // dated by the block's start and the samples up to its end, so a frame's date is the
    // moment its last sample has played. Empty for an empty block.
    std::vector<BlockRun> CutBlock(uint64_t count, int64_t start);
    // Starts again from frame 0 at the next sample, as after a seek.
    void Restart();

private:
    uint64_t rate_;                 // audio samples a second, per channel
    vorbel_core::FrameClock clock_; // the frames' ends in the samples heard
};

} // namespace vorbel_vlc
