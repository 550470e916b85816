// core/resampler.h - resampling of interleaved audio between two rates (speexdsp underneath).
//
// The output is aligned with the input: output frame k stands for input time k / out_rate. It
// depends on Latency() input samples after its own time (the filter's reach), so a stream's
// last outputs wait for that much more input, or silence in its place. Quality 6 of 10: a
// Kaiser-windowed sinc of 96 taps at the lower of the two rates, which lags by 48 input
// samples below 44.1 kHz, 52 at 48 kHz and 104 at 96 kHz. Everything is allocated by Create;
// Process allocates nothing. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorbel_core {

// How samples are stored: 16-bit signed or 32-bit float (1.0 = full scale), native byte order.
enum class SampleFormat { S16, F32 };

// Returns the bytes of one sample of the format.
constexpr size_t BytesPerSample(SampleFormat format)
{
    return format == SampleFormat::S16 ? 2 : 4;
}

class Resampler {
public:
    // Returns a resampler of `channels` interleaved channels from in_rate to out_rate, or
    // nullptr when the rates or the channel count are refused.
    static std::unique_ptr<Resampler> Create(SampleFormat format, int channels, int in_rate,
                                             int out_rate);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Returns the input samples an output frame needs beyond its own time.
    uint64_t Latency() const;
    // Forgets the input seen so far: the next input starts a stream aligned at output 0.
    void Reset();
    // Resamples interleaved frames: reads up to *in_frames of `in` and writes up to *out_frames
    // to `out`; on return they hold the frames consumed and made. Input the filter has not
    // reached yet is left unconsumed, to be passed again.
    void Process(const void *in, uint32_t *in_frames, void *out, uint32_t *out_frames);

private:
    struct State;
    explicit Resampler(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace vorbel_core
