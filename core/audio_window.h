// core/audio_window.h - the window the analysis reads: the newest 512 frames of a stream at
// 44.1 kHz, oldest first, zeros (silence in S16 and F32 alike) before the stream's start.
//
// Both ways audio reaches the core keep one: the feed a host pushes audio into
// (core/audio_feed.h, OBS and VLC) and the window that reads a host's own queue
// (core/analysis_window.h, the element). A frame is frame_bytes bytes, every channel of one
// sample; the window's storage is made once, so moving it on allocates nothing. Not locked:
// its owner locks where threads share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorbel_core {

class AudioWindow {
public:
    // Makes a silent window of frames of frame_bytes bytes each.
    explicit AudioWindow(size_t frame_bytes);

    // Fills the window with silence.
    void Clear();
    // Appends count frames; only the newest 512 of them stay, and the oldest make room.
    void Push(const uint8_t *frames, uint64_t count);
    // Moves the window on by count frames (at most 512), the oldest making room, and returns
    // where the newest count frames go, for the caller to write.
    uint8_t *Shift(uint64_t count);
    // Returns the window's 512 frames, oldest first.
    const uint8_t *Frames() const;
    // Returns the window's size in bytes.
    size_t Bytes() const;

private:
    size_t frame_bytes_;
    std::vector<uint8_t> frames_; // the window, oldest first
};

} // namespace vorbel_core
