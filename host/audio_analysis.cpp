// host/audio_analysis.cpp - the waveform and spectrum of one frame's VisData.
// The element calls vorbel_analysis_fill (S16) or vorbel_analysis_fill_float (F32) once per
// video frame with the newest 512 frames of audio; the record depends on nothing else, so tests
// compute the same record on their own. Both formats go through one path: a per-format reader
// turns a channel into the FFT's input (1.0 = full scale) and the waveform bytes.
//
// Waveform: waveform[c][i] is sample i of channel c as a signed byte (-128..127); sample 511 is
// the newest. For S16 it is the top byte of the sample, floor(s / 256); for float it is
// floor(s * 128) clamped to -128..127 (NaN reads 0), the same value for s = s16 / 32768. Mono
// input feeds the same samples to both channels.
//
// Spectrum, the mapping rule: the 512 samples of a channel, scaled to -1..1 (32768 = 1.0;
// float samples are taken as they are, beyond +-1 too, with NaN and infinities read as 0),
// are multiplied by a Hann window and transformed by a 512-point real FFT (GstFFTF32). Bin i
// (0..255, frequency i * rate / 512; bin 256, the Nyquist bin, is left out) has magnitude |X_i|.
// A full-scale sine centred on bin i gives |X_i| = N / 4 (N / 2 for a sine times the window's
// mean of 0.5), so m = |X_i| / (N / 4) is 1.0 for it, and its level L = 20 log10(m) dB is 0.
// The byte is round(255 * (1 + L / 60)), clamped to 0..255: 0 dB reads 255, every 6 dB less
// reads 25.5 less, and -60 dB or less (silence among it) reads 0. Mastered music has its
// strongest bin per frame around -6 to -30 dB, so the module's per-frame peaks mostly lie
// between about 230 and 128, and the energy its rotation program is paid with follows them.
#include "host/audio_analysis.h"

#include <cmath>
#include <cstring>

#include <gst/fft/gstfftf32.h>

constexpr int FFT_LENGTH = VORBEL_ANALYSIS_FRAMES;
constexpr int BIN_COUNT = 256;           // bins 0..255 of the FFT's 257
constexpr double FULL_SCALE = 32768.0;   // S16 sample value that stands for 1.0
constexpr double WAVEFORM_SCALE = 128.0; // waveform steps per 1.0 of a float sample
// |X| of a full-scale sine centred on a bin: N / 2 for the sine, halved by the Hann window.
constexpr double SINE_MAGNITUDE = FFT_LENGTH / 4.0;

struct _VorbelAnalysis {
    GstFFTF32 *fft;
    double hann[FFT_LENGTH]; // the Hann window, computed once instead of 1024 cosines a frame
    gfloat timedata[FFT_LENGTH];
    GstFFTF32Complex freqdata[FFT_LENGTH / 2 + 1];
};

VorbelAnalysis *vorbel_analysis_new(void)
{
    VorbelAnalysis *analysis = g_new0(VorbelAnalysis, 1);
    analysis->fft = gst_fft_f32_new(FFT_LENGTH, FALSE);
    // The same expression and precision as GST_FFT_WINDOW_HANN, so the product is the same.
    for (int i = 0; i < FFT_LENGTH; i++)
        analysis->hann[i] = 0.5 - 0.5 * std::cos(2.0 * G_PI * i / FFT_LENGTH);
    return analysis;
}

void vorbel_analysis_free(VorbelAnalysis *analysis)
{
    if (analysis == NULL)
        return;
    gst_fft_f32_free(analysis->fft);
    g_free(analysis);
}

gint8 vorbel_analysis_sample_to_byte(gint16 sample)
{
    // The top byte of the 16-bit word, reinterpreted as two's complement: floor(sample / 256).
    const int top = static_cast<guint16>(sample) / 256;
    return static_cast<gint8>(top > 127 ? top - 256 : top);
}

guint8 vorbel_analysis_level_to_byte(double relative_magnitude)
{
    // Magnitudes at or below -60 dB (and exact silence, whose logarithm is -infinity) read 0.
    static const double floor_magnitude = std::pow(10.0, -VORBEL_SPECTRUM_RANGE_DB / 20.0);
    if (!(relative_magnitude > floor_magnitude))
        return 0;
    // A clipped, square-like wave has its fundamental above 0 dB, and float samples far beyond
    // full scale can overflow the FFT to infinity: both saturate at 255 rather than wrap.
    if (relative_magnitude >= 1.0)
        return 255;
    const double level_db = 20.0 * std::log10(relative_magnitude);
    const long value = std::lround(255.0 * (1.0 + level_db / VORBEL_SPECTRUM_RANGE_DB));
    return static_cast<guint8>(CLAMP(value, 0L, 255L));
}

// Returns the waveform byte of a float sample: floor(sample * 128), saturated, NaN as 0.
static gint8 float_sample_to_byte(gfloat sample)
{
    if (std::isnan(sample))
        return 0;
    // Scaling by a power of two is exact in double, so the rounding is floor's alone; an
    // out-of-range value (infinities among them) saturates instead of wrapping.
    const double scaled = std::floor(static_cast<double>(sample) * WAVEFORM_SCALE);
    return static_cast<gint8>(CLAMP(scaled, -128.0, 127.0));
}

// Reads one channel of 512 interleaved S16 frames into FFT input and waveform bytes.
static void read_s16_channel(const void *frames, guint channels, guint channel, gfloat *timedata,
                             gint8 *waveform)
{
    const gint16 *samples = static_cast<const gint16 *>(frames);
    for (int i = 0; i < FFT_LENGTH; i++) {
        const gint16 sample = samples[i * channels + channel];
        timedata[i] = static_cast<gfloat>(sample / FULL_SCALE);
        waveform[i] = vorbel_analysis_sample_to_byte(sample);
    }
}

// Reads one channel of 512 interleaved float frames into FFT input and waveform bytes.
static void read_f32_channel(const void *frames, guint channels, guint channel, gfloat *timedata,
                             gint8 *waveform)
{
    const gfloat *samples = static_cast<const gfloat *>(frames);
    for (int i = 0; i < FFT_LENGTH; i++) {
        const gfloat sample = samples[i * channels + channel];
        // One NaN or infinity would spread over every bin of the FFT: it counts as silence.
        timedata[i] = std::isfinite(sample) ? sample : 0.0f;
        waveform[i] = float_sample_to_byte(sample);
    }
}

typedef void (*ReadChannel)(const void *frames, guint channels, guint channel, gfloat *timedata,
                            gint8 *waveform);

// Writes the 256 spectrum bytes of the channel whose samples are in the analysis's timedata.
static void fill_spectrum(VorbelAnalysis *analysis, guint8 *spectrum)
{
    for (int i = 0; i < FFT_LENGTH; i++)
        analysis->timedata[i] = static_cast<gfloat>(analysis->timedata[i] * analysis->hann[i]);
    gst_fft_f32_fft(analysis->fft, analysis->timedata, analysis->freqdata);
    for (int bin = 0; bin < BIN_COUNT; bin++) {
        const double re = analysis->freqdata[bin].r;
        const double im = analysis->freqdata[bin].i;
        spectrum[bin] =
            vorbel_analysis_level_to_byte(std::sqrt(re * re + im * im) / SINE_MAGNITUDE);
    }
}

// Fills data from 512 interleaved frames read channel by channel with read_channel.
static void fill_record(VorbelAnalysis *analysis, ReadChannel read_channel, const void *frames,
                        guint channels, guint32 host_word, VisData *data)
{
    data->host_word = host_word;
    for (guint c = 0; c < channels; c++) {
        read_channel(frames, channels, c, analysis->timedata, data->waveform[c]);
        fill_spectrum(analysis, data->spectrum[c]);
    }
    if (channels == 1) {
        std::memcpy(data->waveform[1], data->waveform[0], sizeof data->waveform[0]);
        std::memcpy(data->spectrum[1], data->spectrum[0], sizeof data->spectrum[0]);
    }
}

void vorbel_analysis_fill(VorbelAnalysis *analysis, const gint16 *frames, guint channels,
                          guint32 host_word, VisData *data)
{
    g_return_if_fail(analysis != NULL && frames != NULL && data != NULL);
    g_return_if_fail(channels == 1 || channels == 2);
    fill_record(analysis, read_s16_channel, frames, channels, host_word, data);
}

void vorbel_analysis_fill_float(VorbelAnalysis *analysis, const gfloat *frames, guint channels,
                                guint32 host_word, VisData *data)
{
    g_return_if_fail(analysis != NULL && frames != NULL && data != NULL);
    g_return_if_fail(channels == 1 || channels == 2);
    fill_record(analysis, read_f32_channel, frames, channels, host_word, data);
}
