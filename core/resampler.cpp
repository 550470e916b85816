// core/resampler.cpp - the resampler on speexdsp's: quality 6, output aligned with the input.
// speexdsp's output lags its input by the filter's half length until speex_resampler_skip_zeros
// drops those first outputs; it is called after every reset, so output frame k always stands
// for input time k / out_rate. The library interpolates its filter between phases where a table
// of every phase would be large (rates with a large common period such as 1 Hz to 44.1 kHz).
#include "core/resampler.h"

#include <speex/speex_resampler.h>

namespace vorbel_core {

// speexdsp's quality, 0..10: 6 has the filter length (so the look-ahead) of the Kaiser filter
// the element used before, for about 6 ms of work per second of stereo 48 kHz audio and 13 ms
// at 96 kHz (bench/analysis_bench.cpp).
constexpr int RESAMPLER_QUALITY = 6;

struct Resampler::State {
    SpeexResamplerState *speex = nullptr;
    SampleFormat format = SampleFormat::S16;
};

Resampler::Resampler(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Resampler> Resampler::Create(SampleFormat format, int channels, int in_rate,
                                             int out_rate)
{
    if (channels < 1 || in_rate < 1 || out_rate < 1)
        return nullptr;
    int error = RESAMPLER_ERR_SUCCESS;
    SpeexResamplerState *speex = speex_resampler_init(
        static_cast<spx_uint32_t>(channels), static_cast<spx_uint32_t>(in_rate),
        static_cast<spx_uint32_t>(out_rate), RESAMPLER_QUALITY, &error);
    if (speex == nullptr || error != RESAMPLER_ERR_SUCCESS) {
        if (speex != nullptr)
            speex_resampler_destroy(speex);
        return nullptr;
    }
    speex_resampler_skip_zeros(speex);
    std::unique_ptr<State> state(new State);
    state->speex = speex;
    state->format = format;
    return std::unique_ptr<Resampler>(new Resampler(std::move(state)));
}

Resampler::~Resampler()
{
    speex_resampler_destroy(state_->speex);
}

uint64_t Resampler::Latency() const
{
    return static_cast<uint64_t>(speex_resampler_get_input_latency(state_->speex));
}

void Resampler::Reset()
{
    speex_resampler_reset_mem(state_->speex);
    speex_resampler_skip_zeros(state_->speex);
}

void Resampler::Process(const void *in, uint32_t *in_frames, void *out, uint32_t *out_frames)
{
    spx_uint32_t in_length = *in_frames, out_length = *out_frames;
    if (state_->format == SampleFormat::S16)
        speex_resampler_process_interleaved_int(state_->speex, static_cast<const spx_int16_t *>(in),
                                                &in_length, static_cast<spx_int16_t *>(out),
                                                &out_length);
    else
        speex_resampler_process_interleaved_float(state_->speex, static_cast<const float *>(in),
                                                  &in_length, static_cast<float *>(out),
                                                  &out_length);
    *in_frames = in_length;
    *out_frames = out_length;
}

} // namespace vorbel_core
