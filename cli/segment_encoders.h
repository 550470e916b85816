// cli/segment_encoders.h - encodes one video stream with several encoders at once: each branch
// draws the whole stream with its own visualiser, keeps only its own segments of frames and
// encodes them, every segment starting with a key frame; the encoded frames are joined back in
// frame order, so one ordinary stream comes out of several cores' work.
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

// What one branch is built from. add_drawer adds a visualiser chain to the bin, all branches
// with the same settings, so each draws the same pictures from the same audio; it gives the
// chain's first element (fed by the audio tee) and its last (giving raw frames). add_encoder
// adds the conversion and encoder after a branch's raw frames and returns the encoder, or
// nullptr after an error line. The encoders must not reorder frames.
struct BranchMakers {
    std::function<bool(int branch, GstElement **first, GstElement **last)> add_drawer;
    std::function<GstElement *(GstElement *frames)> add_encoder;
};

// Links the audio tee to plan.branches branches (visualiser, segment filter, encoder, queue)
// that meet in a funnel; returns the funnel, whose src pad gives the encoded frames in order,
// or nullptr after an error line. A branch drops the frames of other branches' segments as they
// leave its visualiser, so no branch holds raw frames beyond its own few.
GstElement *add_segment_encoders(GstBin *bin, GstElement *audio_tee, const SegmentPlan &plan,
                                 const BranchMakers &makers);

} // namespace vorbel::cli
