// tests/core/analysis_signals.h - the fixed signals whose records tests/fixtures holds.
// Each signal is 512 frames at 44.1 kHz, given as float samples (1.0 = full scale) per channel
// and frame; its 16-bit form rounds them to the nearest step and clamps (NaN reads 0). The
// record fixture lists, for every signal, the S16 mono, S16 stereo, F32 mono and F32 stereo
// record in that order; the mono ones take channel 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace analysis_signals {

constexpr int FRAMES = 512;
constexpr double PI = 3.14159265358979323846;

// Returns a sine of `hertz` at 44.1 kHz with this amplitude at frame i.
inline float Sine(double hertz, double amplitude, int i)
{
    return static_cast<float>(amplitude * std::sin(2.0 * PI * hertz * i / 44100.0));
}

// Returns the i-th value of a linear congruential noise of one channel, -1..1.
inline float Noise(uint32_t seed, int i)
{
    uint32_t state = seed;
    for (int k = 0; k <= i; k++)
        state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
}

inline float Silence(int, int)
{
    return 0.0f;
}
inline float Tone(int c, int i)
{
    return Sine(440.0 + 220.0 * c, 0.5, i);
}
inline float BinSine(int c, int i)
{
    // 16 and 40 whole periods in 512 frames: centred on bins 16 and 40.
    return Sine((16 + 24 * c) * 44100.0 / FRAMES, 1.0, i);
}
inline float NoiseSignal(int c, int i)
{
    return 0.3f * Noise(2024 + c, i);
}
inline float FullScale(int c, int i)
{
    // A square wave at the largest values both formats hold, and its opposite on channel 1.
    const bool high = (i / 32) % 2 == 0;
    const float top = 32767.0f / 32768.0f;
    return (high != (c == 1)) ? top : -1.0f;
}
inline float Music(int c, int i)
{
    const double tones = 0.4 * std::sin(2.0 * PI * (110.0 + 55.0 * c) * i / 44100.0) +
                         0.25 * std::sin(2.0 * PI * 1234.5 * i / 44100.0) +
                         0.1 * std::sin(2.0 * PI * (7000.0 - 300.0 * c) * i / 44100.0);
    return static_cast<float>(tones * (0.5 + 0.5 * i / FRAMES) + 0.05 * Noise(99 + c, i));
}
inline float WithNonFinite(int c, int i)
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    if (i == 7 || i == 300)
        return std::nanf("");
    if (c == 0 && i == 100)
        return INF;
    if (i == 511)
        return -INF;
    return Sine(2000.0, 0.6, i);
}
inline float BeyondFullScale(int c, int i)
{
    return Sine(880.0 * (1 + c), 2.5, i);
}

struct Signal {
    const char *name;
    float (*sample)(int channel, int frame);
};

constexpr Signal SIGNALS[] = {
    {"silence", Silence},
    {"tone", Tone},
    {"sines on bins", BinSine},
    {"noise", NoiseSignal},
    {"full scale", FullScale},
    {"music", Music},
    {"NaN and infinities", WithNonFinite},
    {"beyond full scale", BeyondFullScale},
};
constexpr int SIGNAL_COUNT = sizeof SIGNALS / sizeof SIGNALS[0];

// Returns the 16-bit form of a float sample: rounded to the nearest step, clamped, NaN as 0.
inline int16_t ToS16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const double scaled = std::round(static_cast<double>(sample) * 32768.0);
    return static_cast<int16_t>(scaled > 32767.0 ? 32767.0 : scaled < -32768.0 ? -32768.0 : scaled);
}

// Fills interleaved frames of `channels` channels (1 or 2) of a signal.
inline void FillFloat(const Signal &signal, int channels, float *frames)
{
    for (int i = 0; i < FRAMES; i++)
        for (int c = 0; c < channels; c++)
            frames[i * channels + c] = signal.sample(c, i);
}
inline void FillS16(const Signal &signal, int channels, int16_t *frames)
{
    for (int i = 0; i < FRAMES; i++)
        for (int c = 0; c < channels; c++)
            frames[i * channels + c] = ToS16(signal.sample(c, i));
}

} // namespace analysis_signals
