// tests/obs/frame_tap.h - the composited frames OBS outputs, read back for the tests.
#pragma once

#include "tests/cli/run_vorbel.h"

#include <obs.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vorbel_test {

// Collects the composited frames OBS outputs, as 0x00RRGGBB pictures of the whole canvas.
class FrameTap {
public:
    FrameTap();
    ~FrameTap();
    FrameTap(const FrameTap &) = delete;
    FrameTap &operator=(const FrameTap &) = delete;

    // Returns the first frame from now on that satisfies ready, or an empty picture when none
    // comes within WAIT_LIMIT_SECONDS.
    Picture wait_for(const std::function<bool(const Picture &)> &ready);
    // Returns the next count frames.
    std::vector<Picture> next_frames(int count);
    // The same in two steps, so a test can change something between the start and the
    // frames: collects the next count frames from now on, and returns them once they came.
    void start_collecting(int count);
    std::vector<Picture> collected();

private:
    static void on_frame(void *param, video_data *frame);

    std::mutex mutex_;
    std::condition_variable arrived_;
    uint64_t count_ = 0;             // frames seen, under mutex_
    Picture newest_;                 // under mutex_
    size_t wanted_ = 0;              // frames next_frames still collects, under mutex_
    std::vector<Picture> collected_; // under mutex_
};

} // namespace vorbel_test
