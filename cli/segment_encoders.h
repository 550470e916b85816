// cli/segment_encoders.h - encodes one video stream with several encoders at once: each takes
// whole segments of frames, every segment starting with a key frame, and their outputs are
// joined back in frame order, so one ordinary stream comes out of several cores' work.
#pragma once

#include <gst/gst.h>

#include <functional>

namespace vorbel::cli {

// Encoded segments a branch may finish ahead of its turn (encoded frames are small).
constexpr int ENCODED_SEGMENTS_HELD = 2;

// How a stream is cut: frame n belongs to segment n / frames, encoded by branch segment % branches.
struct SegmentPlan {
    int branches = 1; // encoders working at once
    int frames = 1;   // frames in each segment
    int fps = 1;      // the stream's frame rate, to number frames by their timestamps
};

// Links video_end to plan.branches chains of queue ! encoder ! queue (each encoder from
// make_encoder) that meet in a funnel; returns the funnel, whose src pad gives the encoded
// frames in order, or nullptr after an error line. Each branch holds one segment of raw frames
// at most. The encoders must not reorder frames.
GstElement *add_segment_encoders(GstBin *bin, GstElement *video_end, const SegmentPlan &plan,
                                 const std::function<GstElement *()> &make_encoder);

} // namespace vorbel::cli
