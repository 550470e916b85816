// cli/frame_probe.h - counts the frames leaving the visualiser, for the progress line, the stall
// watch and the check that a run drew anything.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>

namespace vorbel::cli {

// The frames the visualiser has put out so far, written from the streaming thread.
struct FrameCount {
    std::atomic<int64_t> frames{0};            // frames seen
    std::atomic<int64_t> first_pts{TIME_NONE}; // timestamp of the first frame
    std::atomic<int64_t> end_pts{TIME_NONE};   // timestamp + duration of the newest frame
};

// Counts the frames leaving the visualiser into count (which must outlive the pipeline).
void count_frames(GstElement *vis, FrameCount *count);

} // namespace vorbel::cli
