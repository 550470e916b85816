// bench/analysis_bench.cpp - the core's audio path: resampling to 44.1 kHz and one record.
// BM_Resample/<format>/<rate>: one second of stereo music-like audio at the rate through the
// core's resampler (speexdsp, quality 6), in chunks of 1024 output frames as the analysis
// window asks; items are input frames. BM_Analysis/<format>: one VisData from 512 stereo
// frames. Deterministic input; figures only, never a pass or a fail.
#include "core/audio_analysis.h"
#include "core/resampler.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace vorbel_core;

constexpr double PI = 3.14159265358979323846;

// Interleaved stereo: two tones under a swell, at this rate, as floats.
std::vector<float> MusicFrames(int rate, size_t frames)
{
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) {
            const double t = static_cast<double>(i) / rate;
            samples[i * 2 + c] =
                static_cast<float>((0.4 * std::sin(2 * PI * (220.0 + 110 * c) * t) +
                                    0.3 * std::sin(2 * PI * 3150 * t)) *
                                   (0.6 + 0.4 * std::sin(2 * PI * 1.7 * t)));
        }
    return samples;
}

std::vector<int16_t> ToS16(const std::vector<float> &samples)
{
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
        out[i] = static_cast<int16_t>(std::lround(samples[i] * 32767.0));
    return out;
}

void BM_Resample(benchmark::State &state)
{
    const SampleFormat format = state.range(0) == 0 ? SampleFormat::S16 : SampleFormat::F32;
    const int rate = static_cast<int>(state.range(1));
    const std::vector<float> floats = MusicFrames(rate, static_cast<size_t>(rate));
    const std::vector<int16_t> s16 = ToS16(floats);
    const uint8_t *input = format == SampleFormat::S16
                               ? reinterpret_cast<const uint8_t *>(s16.data())
                               : reinterpret_cast<const uint8_t *>(floats.data());
    const size_t bpf = 2 * BytesPerSample(format);
    std::unique_ptr<Resampler> resampler = Resampler::Create(format, 2, rate, ANALYSIS_RATE);
    std::vector<uint8_t> out(1024 * bpf);
    for (auto _ : state) {
        resampler->Reset();
        size_t done = 0;
        while (done < static_cast<size_t>(rate)) {
            uint32_t in_frames = static_cast<uint32_t>(rate - done), out_frames = 1024;
            resampler->Process(input + done * bpf, &in_frames, out.data(), &out_frames);
            done += in_frames;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rate);
}
BENCHMARK(BM_Resample)
    ->ArgNames({"f32", "rate"})
    ->ArgsProduct({{0, 1}, {22050, 48000, 96000, 384000}})
    ->Unit(benchmark::kMillisecond);

void BM_Analysis(benchmark::State &state)
{
    const std::vector<float> floats = MusicFrames(ANALYSIS_RATE, ANALYSIS_FRAMES);
    const std::vector<int16_t> s16 = ToS16(floats);
    AudioAnalysis analysis;
    VisData data;
    for (auto _ : state) {
        if (state.range(0) == 0)
            analysis.FillS16(s16.data(), 2, 0, &data);
        else
            analysis.FillFloat(floats.data(), 2, 0, &data);
        benchmark::DoNotOptimize(&data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Analysis)->ArgName("f32")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
