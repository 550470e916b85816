// core/frame_clock.h - which audio samples each video frame takes, for every host.
//
// Frame n of a clock starts at sample origin + floor(n * rate / fps) and ends where frame n + 1
// starts, fps being frames a second as a fraction fps_n / fps_d; samples are counted per
// channel from the stream's start, and the origin is where the clock last started over (a new
// frame rate, a seek, a discontinuity). So a second of audio holds exactly fps frames whatever
// the size of the host's buffers. The clock counts samples and does arithmetic only: the
// element dates its frames by GStreamer's timestamps over it (host/frame_clock.h), the VLC
// plugin by VLC's (vlc/frame_schedule.h). One per stream, used from one thread at a time.
#pragma once

#include <cstdint>

namespace vorbel_core {

// Returns floor(value * num / den) for den >= 1, exact however large the product (at most
// UINT64_MAX when the quotient does not fit in 64 bits).
uint64_t ScaleSamples(uint64_t value, uint64_t num, uint64_t den);

class FrameClock {
public:
    // Sets the audio rate in samples a second per channel (0: no rate yet, no frame ends).
    void SetAudioRate(uint64_t rate);
    // Sets the frame rate to fps_n / fps_d frames a second (fps_n 0: no rate yet); the caller
    // restarts the clock where the old rate leaves off.
    void SetFrameRate(uint64_t fps_n, uint64_t fps_d);
    // Forgets the rates and the samples counted: the stream starts over at sample 0.
    void Reset();
    // Starts over at frame 0 from the next sample, keeping the count of samples.
    void Restart();

    // Returns the sample at which frame n since the last start starts.
    uint64_t FrameStart(uint64_t n) const;
    // Returns the frame the next sample belongs to, counted since the last start.
    uint64_t Frame() const;
    // Returns the samples counted since the stream's start.
    uint64_t Consumed() const;
    // Returns how many samples are left until the current frame's end: 0 when the frame is
    // shorter than a sample and its end has passed already.
    uint64_t SamplesUntilFrameEnd() const;
    // Counts count samples as taken; returns whether they reach the current frame's end, which
    // moves the clock on to the next frame.
    bool Consume(uint64_t count);

    uint64_t AudioRate() const;
    uint64_t FrameRateNumerator() const;
    uint64_t FrameRateDenominator() const;

private:
    uint64_t rate_ = 0;  // audio samples a second, per channel
    uint64_t fps_n_ = 0; // frames a second: fps_n_ / fps_d_
    uint64_t fps_d_ = 1;
    uint64_t origin_ = 0;   // the sample at which frame 0 starts
    uint64_t frame_ = 0;    // the frame the next sample belongs to, since origin_
    uint64_t consumed_ = 0; // samples taken since the stream's start
};

} // namespace vorbel_core
