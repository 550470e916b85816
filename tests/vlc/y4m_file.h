// tests/vlc/y4m_file.h - reads what VLC's yuv video output writes: a YUV4MPEG2 stream of 4:2:0
// frames, one "FRAME" line and three planes each, and watches it grow while VLC plays.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorbel_vlc_test {

// The stream header's size and frame rate, and the luma plane of every whole frame.
struct Y4mVideo {
    int width = 0, height = 0;
    std::string frame_rate;                 // as the header gives it, "30:1"
    std::vector<std::vector<uint8_t>> luma; // width x height bytes a frame, 16 = black
};

// Reads a whole stream; false with *error set when the file is missing or not YUV4MPEG2 4:2:0.
bool ReadY4m(const std::string &path, Y4mVideo *video, std::string *error);

// Counts the frames of a stream that VLC is writing, and waits for more with inotify, so a
// test sees frames arrive the moment they are written.
class FrameWatch {
public:
    explicit FrameWatch(const std::string &path);
    ~FrameWatch();
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    // Returns the whole frames in the file now (0 before the header is written).
    size_t FramesWritten();
    // Waits until the file holds at least count frames; false when limit passes first.
    bool WaitForFrames(size_t count, std::chrono::milliseconds limit);

private:
    std::string path_;
    int inotify_ = -1;
    size_t header_bytes_ = 0; // with its newline; 0 until the header is read
    size_t frame_bytes_ = 0;  // "FRAME\n" and the three planes
};

} // namespace vorbel_vlc_test
