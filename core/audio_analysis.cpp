// core/audio_analysis.cpp - the waveform and spectrum of one frame's VisData.
// Hosts call a Fill function once per video frame with the newest 512 frames of audio; the
// record depends on nothing else, so tests compute the same record on their own. Every format
// goes through one path: a reader turns a channel into the FFT's input (1.0 = full scale) and
// the waveform bytes, and one function maps the FFT's bins to spectrum bytes.
//
// Waveform: waveform[c][i] is sample i of channel c as a signed byte (-128..127); sample 511 is
// the newest. For S16 it is the top byte of the sample, floor(s / 256); for float it is
// floor(s * 128) clamped to -128..127 (NaN reads 0), the same value for s = s16 / 32768. Mono
// input feeds the same samples to both channels.
//
// Spectrum, the mapping rule: the 512 samples of a channel, scaled to -1..1 (32768 = 1.0;
// float samples are taken as they are, beyond +-1 too, with NaN and infinities read as 0),
// are multiplied by a Hann window and transformed by a 512-point real FFT. Bin i (0..255,
// frequency i * rate / 512; bin 256, the Nyquist bin, is left out) has magnitude |X_i|. A
// full-scale sine centred on bin i gives |X_i| = N / 4 (N / 2 for a sine times the window's
// mean of 0.5), so m = |X_i| / (N / 4) is 1.0 for it, and its level L = 20 log10(m) dB is 0.
// The byte is round(255 * (1 + L / 60)), clamped to 0..255: 0 dB reads 255, every 6 dB less
// reads 25.5 less, and -60 dB or less (silence among it) reads 0. Mastered music has its
// strongest bin per frame around -6 to -30 dB, so the module's per-frame peaks mostly lie
// between about 230 and 128, and the energy its rotation program is paid with follows them.
#include "core/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bin_fft.h"

namespace vorbel_core {

constexpr int N = ANALYSIS_FRAMES;
constexpr double FULL_SCALE = 32768.0;   // S16 sample value that stands for 1.0
constexpr double WAVEFORM_SCALE = 128.0; // waveform steps per 1.0 of a float sample
// |X| of a full-scale sine centred on a bin: N / 2 for the sine, halved by the Hann window.
constexpr double SINE_MAGNITUDE = N / 4.0;
constexpr double PI = 3.14159265358979323846;
static_assert(FFT_LENGTH == N, "one FFT covers one analysis window");

// The Hann window, built on first use instead of 1024 cosines a frame.
static double hann[N]; // 0.5 - 0.5 cos(2 pi i / N), periodic

// Builds the window table once; every analysis shares it.
static void BuildHannWindow()
{
    // The same expression and precision as GStreamer's Hann window, so the product is the same.
    for (int i = 0; i < N; i++)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * PI * i / N);
}

double HannWeight(int i)
{
    return hann[i];
}

int8_t SampleToByte(int16_t sample)
{
    // The top byte of the 16-bit word, reinterpreted as two's complement: floor(sample / 256).
    const int top = static_cast<uint16_t>(sample) / 256;
    return static_cast<int8_t>(top > 127 ? top - 256 : top);
}

int8_t FloatSampleToByte(float sample)
{
    if (std::isnan(sample))
        return 0;
    // Scaling by a power of two is exact in double, so the rounding is floor's alone; an
    // out-of-range value (infinities among them) saturates instead of wrapping.
    const double scaled = std::floor(static_cast<double>(sample) * WAVEFORM_SCALE);
    return static_cast<int8_t>(std::clamp(scaled, -128.0, 127.0));
}

uint8_t LevelToByte(double relative_magnitude)
{
    // Magnitudes at or below -60 dB (and exact silence, whose logarithm is -infinity) read 0.
    static const double floor_magnitude = std::pow(10.0, -SPECTRUM_RANGE_DB / 20.0);
    if (!(relative_magnitude > floor_magnitude))
        return 0;
    // A clipped, square-like wave has its fundamental above 0 dB, and float samples far beyond
    // full scale can overflow the FFT to infinity: both saturate at 255 rather than wrap.
    if (relative_magnitude >= 1.0)
        return 255;
    const double level_db = 20.0 * std::log10(relative_magnitude);
    const long value = std::lround(255.0 * (1.0 + level_db / SPECTRUM_RANGE_DB));
    return static_cast<uint8_t>(std::clamp(value, 0L, 255L));
}

AudioAnalysis::AudioAnalysis() : fft_(new BinFft)
{
    static const bool built = (BuildHannWindow(), true);
    (void)built;
}

AudioAnalysis::~AudioAnalysis() = default;

// Writes the 256 spectrum bytes of the channel whose samples are in timedata_.
void AudioAnalysis::FillSpectrum(uint8_t *spectrum)
{
    for (int i = 0; i < N; i++)
        timedata_[i] = static_cast<float>(timedata_[i] * hann[i]);
    double re[FFT_BINS], im[FFT_BINS];
    fft_->Transform(timedata_, re, im);
    for (int bin = 0; bin < FFT_BINS; bin++)
        spectrum[bin] =
            LevelToByte(std::sqrt(re[bin] * re[bin] + im[bin] * im[bin]) / SINE_MAGNITUDE);
}

// Reads one channel of float samples, `stride` apart, into the waveform and the spectrum.
void AudioAnalysis::FillChannelFloat(const float *samples, size_t stride, int8_t *waveform,
                                     uint8_t *spectrum)
{
    for (int i = 0; i < N; i++) {
        const float sample = samples[i * stride];
        // One NaN or infinity would spread over every bin of the FFT: it counts as silence.
        timedata_[i] = std::isfinite(sample) ? sample : 0.0f;
        waveform[i] = FloatSampleToByte(sample);
    }
    FillSpectrum(spectrum);
}

// Copies channel 0's bytes to channel 1, for mono input.
static void CopyChannelZero(VisData *data)
{
    std::memcpy(data->waveform[1], data->waveform[0], sizeof data->waveform[0]);
    std::memcpy(data->spectrum[1], data->spectrum[0], sizeof data->spectrum[0]);
}

void AudioAnalysis::FillS16(const int16_t *frames, int channels, uint32_t host_word, VisData *data)
{
    if (frames == nullptr || data == nullptr || channels < 1)
        return;
    data->host_word = host_word;
    const int analysed = std::min(channels, 2);
    for (int c = 0; c < analysed; c++) {
        for (int i = 0; i < N; i++) {
            const int16_t sample = frames[i * channels + c];
            timedata_[i] = static_cast<float>(sample / FULL_SCALE);
            data->waveform[c][i] = SampleToByte(sample);
        }
        FillSpectrum(data->spectrum[c]);
    }
    if (analysed == 1)
        CopyChannelZero(data);
}

void AudioAnalysis::FillFloat(const float *frames, int channels, uint32_t host_word, VisData *data)
{
    if (frames == nullptr || data == nullptr || channels < 1)
        return;
    data->host_word = host_word;
    const int analysed = std::min(channels, 2);
    for (int c = 0; c < analysed; c++)
        FillChannelFloat(frames + c, channels, data->waveform[c], data->spectrum[c]);
    if (analysed == 1)
        CopyChannelZero(data);
}

void AudioAnalysis::FillFloatChannels(const float *left, const float *right, uint32_t host_word,
                                      VisData *data)
{
    if (left == nullptr || right == nullptr || data == nullptr)
        return;
    data->host_word = host_word;
    FillChannelFloat(left, 1, data->waveform[0], data->spectrum[0]);
    if (right == left)
        CopyChannelZero(data);
    else
        FillChannelFloat(right, 1, data->waveform[1], data->spectrum[1]);
}

} // namespace vorbel_core
