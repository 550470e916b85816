// tests/host/audio_analysis_test.cpp - the audio record built from 512 frames of S16 audio.
// Expected spectrum bytes come from the Hann window's known spectrum and hand-worked decibels:
// a sine centred on bin k puts m = 1.0 on k and 0.5 (-6.02 dB) on k-1 and k+1, nothing
// elsewhere, and a level of L dB reads 255 * (1 + L / 60).
#include "host/audio_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int N = VORBEL_ANALYSIS_FRAMES;

// Interleaved frames of a sine with `cycles` periods in 512 samples on the chosen channels.
std::vector<gint16> sine_frames(guint channels, double cycles, double amplitude,
                                std::array<bool, 2> on = {true, true})
{
    std::vector<gint16> frames(N * channels, 0);
    for (int i = 0; i < N; i++) {
        const double v = std::lround(amplitude * std::sin(2.0 * G_PI * cycles * i / N));
        for (guint c = 0; c < channels; c++)
            frames[i * channels + c] = on[c] ? static_cast<gint16>(v) : 0;
    }
    return frames;
}

class AudioAnalysis : public ::testing::Test {
protected:
    void SetUp() override
    {
        analysis = vorbel_analysis_new();
        std::memset(&data, 0x5A, sizeof data);
    }
    void TearDown() override
    {
        vorbel_analysis_free(analysis);
    }
    void fill(const std::vector<gint16> &frames, guint channels, guint32 word = 0)
    {
        vorbel_analysis_fill(analysis, frames.data(), channels, word, &data);
    }
    // Returns the largest spectrum byte of a channel outside bins lo..hi.
    int largest_outside(int channel, int lo, int hi) const
    {
        int largest = 0;
        for (int bin = 0; bin < 256; bin++)
            if (bin < lo || bin > hi)
                largest = std::max(largest, static_cast<int>(data.spectrum[channel][bin]));
        return largest;
    }

    VorbelAnalysis *analysis = nullptr;
    VisData data;
};

TEST_F(AudioAnalysis, SilenceGivesZerosEverywhere)
{
    fill(std::vector<gint16>(N * 2, 0), 2, 1234);
    EXPECT_EQ(data.host_word, 1234u);
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(c);
        for (int i = 0; i < N; i++)
            ASSERT_EQ(data.waveform[c][i], 0) << "sample " << i;
        for (int bin = 0; bin < 256; bin++)
            ASSERT_EQ(data.spectrum[c][bin], 0) << "bin " << bin;
    }
}

// The noise of the last bit (samples of -1, 0 and 1) lies below -60 dB and reads as silence.
TEST_F(AudioAnalysis, LeastSignificantBitNoiseReadsZero)
{
    std::vector<gint16> frames(N * 2);
    for (int i = 0; i < N * 2; i++)
        frames[i] = static_cast<gint16>((i * 7919) % 3 - 1);
    fill(frames, 2);
    EXPECT_EQ(largest_outside(0, -1, -1), 0);
    EXPECT_EQ(largest_outside(1, -1, -1), 0);
}

TEST_F(AudioAnalysis, FullScaleSineReads255AtItsBin)
{
    // Bin 1 sits next to DC and 255 next to the Nyquist bin that is left out.
    for (int bin : {1, 4, 37, 128, 200, 254}) {
        SCOPED_TRACE(bin);
        fill(sine_frames(2, bin, 32767.0), 2);
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(data.spectrum[c][bin], 255);
            // 255 * (1 - 6.0206 / 60) = 229.41. On DC the window's leakage from the sine's
            // positive and negative frequencies cancels, so bin 0 stays 0 beside bin 1.
            EXPECT_EQ(data.spectrum[c][bin - 1], bin == 1 ? 0 : 229);
            EXPECT_EQ(data.spectrum[c][bin + 1], 229);
            EXPECT_EQ(largest_outside(c, bin - 1, bin + 1), 0);
        }
    }
}

// A sine halfway between two bins loses at most the Hann window's 1.42 dB of scalloping:
// both neighbours read at least 255 * (1 - 1.43 / 60) = 248.9.
TEST_F(AudioAnalysis, SineBetweenBinsReadsNearFullScaleOnBoth)
{
    fill(sine_frames(1, 40.5, 32767.0), 1);
    EXPECT_GE(data.spectrum[0][40], 248);
    EXPECT_GE(data.spectrum[0][41], 248);
    EXPECT_LT(data.spectrum[0][40], 255);
}

// Each case's byte is 255 * (1 + 20 log10(amplitude / 32768) / 60), worked by hand.
TEST_F(AudioAnalysis, QuieterSinesReadLowerOnTheDecibelScale)
{
    struct Case {
        double amplitude;
        int expected;
    };
    const Case cases[] = {
        {16384.0, 229}, // -6.02 dB: 229.41
        {3276.8, 170},  // -20 dB: 170.0
        {519.3, 102},   // -36 dB: 102.0
        {327.68, 85},   // -40 dB: 85.0
        {60.0, 22},     // -54.75 dB: 22.3
        {30.0, 0},      // -60.77 dB: below the range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amplitude);
        fill(sine_frames(1, 20, c.amplitude), 1);
        EXPECT_EQ(data.spectrum[0][20], c.expected);
    }
}

TEST_F(AudioAnalysis, LeftOnlyInputLeavesChannelOneSilent)
{
    fill(sine_frames(2, 64, 20000.0, {true, false}), 2);
    EXPECT_GT(data.spectrum[0][64], 200);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(data.waveform[1][i], 0) << "sample " << i;
    EXPECT_EQ(largest_outside(1, -1, -1), 0);
    // 20000 * sin(2 pi * 64 * 2 / 512) = 20000 at sample 2: top byte 78 (20000 / 256 = 78.1).
    EXPECT_EQ(data.waveform[0][2], 78);
}

// A mono stream feeds its one channel to both channels of the record.
TEST_F(AudioAnalysis, MonoInputFillsBothChannelsAlike)
{
    std::vector<gint16> frames = sine_frames(1, 9, 12000.0);
    for (int i = 0; i < N; i += 5)
        frames[i] = static_cast<gint16>(frames[i] + (i % 3) * 900);
    fill(frames, 1);
    EXPECT_EQ(std::memcmp(data.waveform[0], data.waveform[1], sizeof data.waveform[0]), 0);
    EXPECT_EQ(std::memcmp(data.spectrum[0], data.spectrum[1], sizeof data.spectrum[0]), 0);
    EXPECT_GT(data.spectrum[0][9], 200);
}

// A waveform byte is the sample's top byte read as signed, i.e. floor(sample / 256).
TEST_F(AudioAnalysis, WaveformKeepsTheTopByte)
{
    struct Case {
        gint16 sample;
        gint8 byte;
    };
    const Case cases[] = {{0, 0},         {255, 0},       {256, 1},   {32767, 127},
                          {-32768, -128}, {-1, -1},       {-256, -1}, {-257, -2},
                          {-32513, -128}, {-32512, -127}, {12345, 48}};
    std::vector<gint16> frames(N * 2, 0);
    for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
        frames[i * 2] = cases[i].sample;
        frames[i * 2 + 1] = static_cast<gint16>(-1 - cases[i].sample); // bitwise complement
    }
    fill(frames, 2);
    for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
        SCOPED_TRACE(cases[i].sample);
        EXPECT_EQ(data.waveform[0][i], cases[i].byte);
        EXPECT_EQ(data.waveform[1][i], static_cast<gint8>(-1 - cases[i].byte));
    }
}

// Clipped audio: a full-scale square wave has its fundamental above 1.0 (+2.1 dB) and must
// saturate at 255 instead of wrapping; its samples give the extreme waveform bytes.
TEST_F(AudioAnalysis, ClippedSquareWaveSaturates)
{
    std::vector<gint16> frames(N * 2);
    for (int i = 0; i < N; i++) {
        // 16 periods of 32 samples: bin 16.
        const gint16 v = (i / 16) % 2 == 0 ? 32767 : -32768;
        frames[i * 2] = v;
        frames[i * 2 + 1] = v;
    }
    fill(frames, 2);
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(data.spectrum[c][16], 255);
        // A sampled square of period P has harmonic k at 4 / (P sin(pi k / P)); the third,
        // 4 / (32 sin(3 pi / 32)) = 0.4306 = -7.32 dB, reads 255 * (1 - 7.32 / 60) = 223.9.
        EXPECT_EQ(data.spectrum[c][48], 224);
        EXPECT_EQ(data.waveform[c][0], 127);
        EXPECT_EQ(data.waveform[c][16], -128);
    }
}

} // namespace
