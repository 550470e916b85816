// core/audio_window.cpp - the analysis window's frames, moved on by the newest ones.
// Owns the window's bytes; the feed and the pull window write through Push and Shift only.
#include "core/audio_window.h"

#include <algorithm>
#include <cstring>

#include "core/audio_analysis.h"

namespace vorbel_core {

AudioWindow::AudioWindow(size_t frame_bytes)
    : frame_bytes_(frame_bytes), frames_(ANALYSIS_FRAMES * frame_bytes)
{
}

void AudioWindow::Clear()
{
    // All-zero bytes are silence in both formats (0 and 0.0).
    std::fill(frames_.begin(), frames_.end(), 0);
}

uint8_t *AudioWindow::Shift(uint64_t count)
{
    const uint64_t keep = std::min<uint64_t>(count, ANALYSIS_FRAMES);
    const size_t old = static_cast<size_t>(ANALYSIS_FRAMES - keep) * frame_bytes_;
    std::memmove(frames_.data(), frames_.data() + keep * frame_bytes_, old);
    return frames_.data() + old;
}

void AudioWindow::Push(const uint8_t *frames, uint64_t count)
{
    const uint64_t keep = std::min<uint64_t>(count, ANALYSIS_FRAMES);
    std::memcpy(Shift(keep), frames + (count - keep) * frame_bytes_, keep * frame_bytes_);
}

const uint8_t *AudioWindow::Frames() const
{
    return frames_.data();
}

size_t AudioWindow::Bytes() const
{
    return frames_.size();
}

} // namespace vorbel_core
