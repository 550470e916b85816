// vlc/frame_schedule.h - where the visualisation's frames fall in the audio VLC hands it.
//
// Frame n ends at sample floor((n + 1) * rate / fps), counted from the first sample after the
// schedule's start or restart (a flush), so a second of audio holds exactly fps frames
// whatever the size of VLC's blocks, and the picture of frame n shows the audio up to its end.
// The schedule counts samples only; the filter keeps one per instance on VLC's audio thread.
#pragma once

#include <cstdint>

namespace vorbel_vlc {

class FrameSchedule {
public:
    // Schedules fps frames a second of audio at rate samples a second (both at least 1).
    FrameSchedule(uint32_t rate, uint32_t fps);

    // Returns how many samples are left until the current frame's end, at least 1.
    uint64_t SamplesUntilFrameEnd() const;
    // Counts count samples, at most SamplesUntilFrameEnd(), as heard; returns whether they
    // end the current frame, which moves the schedule on to the next.
    bool Consume(uint64_t count);
    // Starts again from frame 0 at the next sample, as after a seek.
    void Restart();

private:
    // Returns the sample count at the end of frame n.
    uint64_t FrameEnd(uint64_t n) const;

    uint64_t rate_;         // audio samples a second, per channel
    uint64_t fps_;          // frames a second
    uint64_t frame_ = 0;    // the frame the next sample belongs to
    uint64_t consumed_ = 0; // samples heard since the start or the last restart
};

} // namespace vorbel_vlc
