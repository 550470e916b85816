// tests/host/analysis_fft_test.cpp - the core's analysis against GStreamer's own FFT.
// The element's records were made with GStreamer's GstFFTF32 and its Hann window; the core makes
// them with the system's kissfft and a window table of its own. For music-like audio both must
// give the same spectrum bytes, bin for bin, so that the element's output is what it was.
#include "core/audio_analysis.h"

#include <cmath>
#include <vector>

#include <gst/fft/gstfftf32.h>
#include <gtest/gtest.h>

namespace {

constexpr int N = vorbel_core::ANALYSIS_FRAMES;

TEST(AnalysisFft, EqualsGStreamersFftAndHannWindow)
{
    std::vector<gfloat> frames(N);
    guint32 noise = 777;
    for (int i = 0; i < N; i++) {
        noise = noise * 1664525u + 1013904223u;
        const double tone =
            0.55 * std::sin(2.0 * G_PI * 3.3 * i / N) + 0.3 * std::sin(2.0 * G_PI * 41.7 * i / N);
        frames[i] = static_cast<gfloat>(tone * (0.4 + 0.6 * i / N) +
                                        (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.1);
    }
    vorbel_core::AudioAnalysis analysis;
    VisData data;
    analysis.FillFloat(frames.data(), 1, 0, &data);

    GstFFTF32 *fft = gst_fft_f32_new(N, FALSE);
    std::vector<gfloat> timedata(frames);
    std::vector<GstFFTF32Complex> freqdata(N / 2 + 1);
    gst_fft_f32_window(fft, timedata.data(), GST_FFT_WINDOW_HANN);
    gst_fft_f32_fft(fft, timedata.data(), freqdata.data());
    gst_fft_f32_free(fft);
    int lit = 0;
    for (int bin = 0; bin < 256; bin++) {
        const double re = freqdata[bin].r, im = freqdata[bin].i;
        const double magnitude = std::sqrt(re * re + im * im);
        ASSERT_EQ(data.spectrum[0][bin], vorbel_core::LevelToByte(magnitude / (N / 4.0))) << bin;
        lit += data.spectrum[0][bin] > 0;
    }
    EXPECT_GT(lit, 150);
}

} // namespace
