// cli/segment_encoders.h - encodes one video stream with several encoders at once: each takes
// whole segments of frames, every segment starting with a key frame, and their outputs are
// joined back in frame order, so one ordinary stream comes out of several cores' work.
#pragma once

#include <gst/gst.h>

#include <cstdint>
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

// Returns the frames of a segment: most at most and, when the stream's length is known
// (length > 0, nanoseconds), less if that gives each branch the same number of segments, but
// never less than half of most: a short render would otherwise be cut into a key frame every
// few frames. The busiest branch sets the time: 15 segments of 2 s between two branches take 8
// segments' time, 16 segments of 1.875 s only 7.5.
int balanced_segment_frames(int most, int branches, int64_t length, int fps);

// Adds to the bin what gives one branch its frames, ready for the encoder, and returns the
// element whose src pad gives them (nullptr after an error line), such as the queue after a
// visualiser of the branch's own and its converter. Whatever it gives, the branch keeps only
// the frames of its own segments, dropped on that element's sink pad.
using BranchFrames = std::function<GstElement *(int branch)>;

// Builds plan.branches chains of frames (from add_frames) ! encoder (from make_encoder) ! queue
// that meet in a funnel; returns the funnel, whose src pad gives the encoded frames in order,
// or nullptr after an error line. The encoders must not reorder frames, and must not hold any
// back until more arrive: a branch's next frames come only after the other branches' segments.
GstElement *add_segment_encoders(GstBin *bin, const SegmentPlan &plan,
                                 const BranchFrames &add_frames,
                                 const std::function<GstElement *()> &make_encoder);

} // namespace vorbel::cli
