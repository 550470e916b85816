// core/audio_feed.h - the newest 512 frames at 44.1 kHz of audio pushed in by a host.
//
// For hosts that hand over audio as it comes (OBS, VLC) rather than from a queue the host
// keeps: float samples (1.0 = full scale), interleaved or planar, 1..8 channels of which 0 and
// 1 are kept (mono feeds both), any rate from 8000 to 384000 Hz, resampled to 44.1 kHz as they
// arrive. A change of rate or channel count starts the window over (silence, then the new
// audio); Flush forgets everything. Paused (a host that draws nothing for a while), a push is
// only kept, not resampled: the newest input frames that make one window, which Resume turns
// into the window. Push and Snapshot may come from different threads: the feed locks itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/audio_analysis.h"
#include "core/audio_window.h"
#include "core/resampler.h"

namespace vorbel_core {

constexpr int FEED_MIN_RATE = 8000;
constexpr int FEED_MAX_RATE = 384000;
constexpr int FEED_MAX_CHANNELS = 8;

class AudioFeed {
public:
    AudioFeed();
    ~AudioFeed();

    // Appends interleaved frames; calls with an unsupported rate or channel count are ignored.
    void PushInterleaved(const float *samples, size_t frames, int channels, int rate);
    // Appends planar frames: planes[c][i] is frame i of channel c.
    void PushPlanar(const float *const *planes, size_t frames, int channels, int rate);
    // Forgets buffered audio: the window reads as silence until new audio.
    void Flush();
    // Keeps pushed audio unresampled from now on (the window stands still), only as much of the
    // newest as makes one window.
    void Pause();
    // Starts the window over from the audio kept since Pause, resampled, and resamples pushes
    // again: the window holds the newest audio as if it had never paused (silence when none
    // came), with the resampler's start-up in frames older than the window.
    void Resume();
    // Copies the window's 512 stereo frames (interleaved floats, oldest first) to frames.
    void Snapshot(float *frames) const;

private:
    bool Accepts(int channels, int rate) const;
    void SetFormat(int channels, int rate);
    void Take(const float *stereo, size_t frames);
    void Hold(const float *stereo, size_t frames);
    size_t HeldFrames() const;
    void PushStereo(const float *stereo, size_t frames);

    mutable std::mutex lock_; // guards everything below
    int channels_ = 0;        // of the current stream; 0 before any audio
    int rate_ = 0;
    std::unique_ptr<Resampler> resampler_; // null at 44.1 kHz
    std::vector<float> stereo_;            // one push as stereo frames
    std::vector<float> resampled_;         // one resampler call's output
    bool paused_ = false;                  // between Pause and Resume
    std::vector<float> held_;              // while paused: the newest stereo frames at rate_
    AudioWindow window_;                   // newest 512 stereo float frames, oldest first
};

} // namespace vorbel_core
