// web/wasm/float_analysis.cpp - waveform and spectrum bytes from float samples, in plain C++.
// The same rule as host/audio_analysis.cpp, which the browser build cannot link (it uses
// GStreamer's FFT):
//   waveform: floor(sample * 128) clamped to -128..127, NaN as 0;
//   spectrum: the 512 samples (NaN and infinities as 0) times a Hann window, a 512-point DFT,
//   bin i (0..255) as m = |X_i| / (N / 4), i.e. relative to a full-scale sine centred on the
//   bin, and the byte round(255 * (1 + 20 log10(m) / 60)) clamped to 0..255.
// The FFT here runs in double precision, the native one in single: bins whose level lies on a
// rounding edge may differ by one, every other byte is equal.
#include "web/wasm/float_analysis.h"

#include <algorithm>
#include <cmath>

namespace vorbel_web {

constexpr int N = ANALYSIS_FRAMES;
constexpr int BIN_COUNT = 256;             // bins 0..255; the Nyquist bin is left out
constexpr int LOG2_N = 9;                  // 512 = 2^9
constexpr double WAVEFORM_SCALE = 128.0;   // waveform steps per 1.0 of a sample
constexpr double RANGE_DB = 60.0;          // 0 dB reads 255, this many dB below reads 0
constexpr double SINE_MAGNITUDE = N / 4.0; // |X| of a full-scale sine on its bin, Hann-windowed
constexpr double PI = 3.14159265358979323846;

// Window and twiddle factors, built on the first analysis.
static double hann[N];          // 0.5 - 0.5 cos(2 pi i / N), periodic
static double twiddleRe[N / 2]; // cos(-2 pi k / N)
static double twiddleIm[N / 2]; // sin(-2 pi k / N)
static bool tablesBuilt = false;

static void BuildTables()
{
    for (int i = 0; i < N; i++)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * PI * i / N);
    for (int k = 0; k < N / 2; k++) {
        twiddleRe[k] = std::cos(-2.0 * PI * k / N);
        twiddleIm[k] = std::sin(-2.0 * PI * k / N);
    }
    tablesBuilt = true;
}

// Returns i with its LOG2_N low bits in reverse order.
static int ReverseBits(int i)
{
    int r = 0;
    for (int b = 0; b < LOG2_N; b++)
        r |= ((i >> b) & 1) << (LOG2_N - 1 - b);
    return r;
}

// Transforms re/im in place: an iterative radix-2 decimation-in-time FFT.
static void TransformInPlace(double *re, double *im)
{
    for (int i = 0; i < N; i++) {
        const int j = ReverseBits(i);
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int size = 2; size <= N; size *= 2) {
        const int half = size / 2;
        const int step = N / size;
        for (int start = 0; start < N; start += size) {
            for (int k = 0; k < half; k++) {
                const double wr = twiddleRe[k * step], wi = twiddleIm[k * step];
                const int a = start + k, b = a + half;
                const double tr = re[b] * wr - im[b] * wi;
                const double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

// Returns the spectrum byte of a bin magnitude relative to a full-scale sine (1.0).
static uint8_t LevelToByte(double relative)
{
    // At or below -60 dB (silence among it) reads 0; at or above full scale saturates.
    const double floorMagnitude = std::pow(10.0, -RANGE_DB / 20.0);
    if (!(relative > floorMagnitude))
        return 0;
    if (relative >= 1.0)
        return 255;
    const double levelDb = 20.0 * std::log10(relative);
    const long value = std::lround(255.0 * (1.0 + levelDb / RANGE_DB));
    return static_cast<uint8_t>(std::clamp(value, 0L, 255L));
}

// Returns the waveform byte of a sample: floor(sample * 128), saturated, NaN as 0.
static int8_t SampleToByte(float sample)
{
    if (std::isnan(sample))
        return 0;
    const double scaled = std::floor(static_cast<double>(sample) * WAVEFORM_SCALE);
    return static_cast<int8_t>(std::clamp(scaled, -128.0, 127.0));
}

// Writes the waveform and spectrum bytes of one channel.
static void FillChannel(const float *samples, int8_t *waveform, uint8_t *spectrum)
{
    double re[N], im[N];
    for (int i = 0; i < N; i++) {
        waveform[i] = SampleToByte(samples[i]);
        // One NaN or infinity would spread over every bin: it counts as silence.
        const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
        re[i] = v * hann[i];
        im[i] = 0.0;
    }
    TransformInPlace(re, im);
    for (int bin = 0; bin < BIN_COUNT; bin++)
        spectrum[bin] = LevelToByte(std::hypot(re[bin], im[bin]) / SINE_MAGNITUDE);
}

void FillVisDataFromFloat(const float *left, const float *right, uint32_t hostWord, VisData *data)
{
    if (!tablesBuilt)
        BuildTables();
    data->host_word = hostWord;
    FillChannel(left, data->waveform[0], data->spectrum[0]);
    FillChannel(right, data->waveform[1], data->spectrum[1]);
}

} // namespace vorbel_web
