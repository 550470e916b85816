// tests/core/audio_analysis_test.cpp - the audio record built from 512 frames of S16 or float
// audio. Behaviours both formats share run once per format (AudioAnalysisFormats); those of
// one format's own samples (top bytes, float steps, NaN, beyond full scale) run for it alone.
// Expected spectrum bytes come from the Hann window's known spectrum and hand-worked decibels:
// a sine centred on bin k puts m = 1.0 on k and 0.5 (-6.02 dB) on k-1 and k+1, nothing
// elsewhere, and a level of L dB reads 255 * (1 + L / 60).
#include "core/audio_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

constexpr int N = ANALYSIS_FRAMES;
constexpr double PI = 3.14159265358979323846;

// Interleaved frames of a sine with `cycles` periods in 512 samples on the chosen channels.
std::vector<int16_t> sine_frames(int channels, double cycles, double amplitude,
                                 std::array<bool, 2> on = {true, true})
{
    std::vector<int16_t> frames(N * channels, 0);
    for (int i = 0; i < N; i++) {
        const double v = std::lround(amplitude * std::sin(2.0 * PI * cycles * i / N));
        for (int c = 0; c < channels; c++)
            frames[i * channels + c] = on[c] ? static_cast<int16_t>(v) : 0;
    }
    return frames;
}

// The same sine as float samples, 1.0 = full scale, not rounded to 16 bits.
std::vector<float> float_sine_frames(int channels, double cycles, double amplitude)
{
    std::vector<float> frames(N * channels);
    for (int i = 0; i < N; i++)
        for (int c = 0; c < channels; c++)
            frames[i * channels + c] =
                static_cast<float>(amplitude * std::sin(2.0 * PI * cycles * i / N));
    return frames;
}

// Music-like float audio within -1..1: two tones under a swell, plus noise; never a sample
// that 16 bits hold exactly.
std::vector<float> music_frames(int channels)
{
    std::vector<float> frames(N * channels);
    uint32_t noise = 777;
    for (int i = 0; i < N; i++) {
        for (int c = 0; c < channels; c++) {
            noise = noise * 1664525u + 1013904223u;
            const double tone = 0.55 * std::sin(2.0 * PI * (3.3 + c) * i / N) +
                                0.3 * std::sin(2.0 * PI * (41.7 - 5 * c) * i / N);
            const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.1;
            frames[i * channels + c] =
                static_cast<float>((tone + hiss) * (0.4 + 0.6 * i / N) + 1.0 / 65536.0);
        }
    }
    return frames;
}

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&data, 0x5A, sizeof data);
    }
    void fill(const std::vector<int16_t> &frames, int channels, uint32_t word = 0)
    {
        analysis.FillS16(frames.data(), channels, word, &data);
    }
    void fill(const std::vector<float> &frames, int channels, uint32_t word = 0)
    {
        analysis.FillFloat(frames.data(), channels, word, &data);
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

    // Checks the spectrum of a full-scale sine centred on bin: 255 there, 255 * (1 - 6.0206 /
    // 60) = 229.41 on each neighbour, 0 elsewhere, on both channels. On DC the window's leakage
    // from the sine's positive and negative frequencies cancels, so bin 0 stays 0 beside bin 1.
    void expect_full_scale_sine_at(int bin) const
    {
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(data.spectrum[c][bin], 255);
            EXPECT_EQ(data.spectrum[c][bin - 1], bin == 1 ? 0 : 229);
            EXPECT_EQ(data.spectrum[c][bin + 1], 229);
            EXPECT_EQ(largest_outside(c, bin - 1, bin + 1), 0);
        }
    }

    AudioAnalysis analysis;
    VisData data;
};

using AudioAnalysisTest = AnalysisTest;

// The sample formats a host hands over.
enum class Format { S16, F32 };

// The behaviours both formats share: each case builds its audio as a sine of an amplitude
// relative to full scale, stored in the format under test (S16 as round(a * 32767 * sin)).
class AudioAnalysisFormats : public AnalysisTest, public ::testing::WithParamInterface<Format> {
protected:
    // Fills the record from a sine of `cycles` periods in 512 frames, amplitude 1.0 = full
    // scale, on the chosen channels.
    void fill_sine(int channels, double cycles, double amplitude,
                   std::array<bool, 2> on = {true, true}, uint32_t word = 0)
    {
        if (GetParam() == Format::S16) {
            fill(sine_frames(channels, cycles, amplitude * 32767.0, on), channels, word);
            return;
        }
        std::vector<float> frames = float_sine_frames(channels, cycles, amplitude);
        for (int i = 0; i < N; i++)
            for (int c = 0; c < channels; c++)
                if (!on[c])
                    frames[i * channels + c] = 0.0f;
        fill(frames, channels, word);
    }
};

INSTANTIATE_TEST_SUITE_P(EachFormat, AudioAnalysisFormats,
                         ::testing::Values(Format::S16, Format::F32),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             return info.param == Format::S16 ? "S16" : "F32";
                         });

// Silence is silence: no byte of the record but the time word is set.
TEST_P(AudioAnalysisFormats, SilenceGivesZerosEverywhere)
{
    fill_sine(2, 1, 0.0, {true, true}, 1234);
    EXPECT_EQ(data.host_word, 1234u);
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(c);
        for (int i = 0; i < N; i++)
            ASSERT_EQ(data.waveform[c][i], 0) << "sample " << i;
        for (int bin = 0; bin < 256; bin++)
            ASSERT_EQ(data.spectrum[c][bin], 0) << "bin " << bin;
    }
}

TEST_P(AudioAnalysisFormats, FullScaleSineReads255AtItsBin)
{
    // Bin 1 sits next to DC and 255 next to the Nyquist bin that is left out.
    for (int bin : {1, 4, 37, 128, 200, 254}) {
        SCOPED_TRACE(bin);
        fill_sine(2, bin, 1.0);
        expect_full_scale_sine_at(bin);
    }
}

// A sine halfway between two bins loses at most the Hann window's 1.42 dB of scalloping:
// both neighbours read at least 255 * (1 - 1.43 / 60) = 248.9.
TEST_P(AudioAnalysisFormats, SineBetweenBinsReadsNearFullScaleOnBoth)
{
    fill_sine(1, 40.5, 1.0);
    EXPECT_GE(data.spectrum[0][40], 248);
    EXPECT_GE(data.spectrum[0][41], 248);
    EXPECT_LT(data.spectrum[0][40], 255);
}

// Each case's byte is 255 * (1 + 20 log10(amplitude / 32768) / 60), worked by hand.
TEST_P(AudioAnalysisFormats, QuieterSinesReadLowerOnTheDecibelScale)
{
    struct Case {
        double amplitude; // in steps of 16-bit audio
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
        fill_sine(1, 20, c.amplitude / 32768.0);
        EXPECT_EQ(data.spectrum[0][20], c.expected);
    }
}

TEST_P(AudioAnalysisFormats, LeftOnlyInputLeavesChannelOneSilent)
{
    fill_sine(2, 64, 20000.0 / 32768.0, {true, false});
    EXPECT_GT(data.spectrum[0][64], 200);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(data.waveform[1][i], 0) << "sample " << i;
    EXPECT_EQ(largest_outside(1, -1, -1), 0);
    // 20000 * sin(2 pi * 64 * 2 / 512) = 20000 (S16: 19999) at sample 2: 78 (78.1 steps).
    EXPECT_EQ(data.waveform[0][2], 78);
}

// A mono stream feeds its one channel to both channels of the record, exactly as a stereo
// stream with the same samples on both channels does.
TEST_P(AudioAnalysisFormats, MonoInputFillsBothChannelsAlike)
{
    const std::vector<float> music = music_frames(1);
    std::vector<float> doubled(N * 2);
    for (int i = 0; i < N; i++)
        doubled[i * 2] = doubled[i * 2 + 1] = music[i];
    auto fill_as_format = [this](const std::vector<float> &frames, int channels) {
        if (GetParam() == Format::F32)
            return fill(frames, channels);
        std::vector<int16_t> s16(frames.size());
        for (size_t i = 0; i < frames.size(); i++)
            s16[i] = static_cast<int16_t>(std::floor(frames[i] * 32768.0));
        fill(s16, channels);
    };
    fill_as_format(doubled, 2);
    const VisData expected = data;
    fill_as_format(music, 1);
    EXPECT_EQ(std::memcmp(&data, &expected, sizeof data), 0);
    EXPECT_EQ(std::memcmp(data.spectrum[0], data.spectrum[1], sizeof data.spectrum[0]), 0);
    EXPECT_GT(largest_outside(0, -1, -1), 150);
}

// Beyond two channels the record reads channels 0 and 1 of each frame and nothing else.
TEST_P(AudioAnalysisFormats, MoreChannelsReadTheFirstTwo)
{
    const std::vector<float> stereo = music_frames(2);
    std::vector<float> six(N * 6, 1.0f);
    for (int i = 0; i < N; i++) {
        six[i * 6] = stereo[i * 2];
        six[i * 6 + 1] = stereo[i * 2 + 1];
    }
    if (GetParam() == Format::F32) {
        fill(stereo, 2);
        const VisData expected = data;
        fill(six, 6);
        EXPECT_EQ(std::memcmp(&data, &expected, sizeof data), 0);
        return;
    }
    std::vector<int16_t> stereo16(N * 2), six16(N * 6);
    for (size_t i = 0; i < stereo.size(); i++)
        stereo16[i] = static_cast<int16_t>(std::floor(stereo[i] * 32768.0));
    for (size_t i = 0; i < six.size(); i++)
        six16[i] = static_cast<int16_t>(std::floor(std::min(six[i] * 32768.0, 32767.0)));
    fill(stereo16, 2);
    const VisData expected = data;
    fill(six16, 6);
    EXPECT_EQ(std::memcmp(&data, &expected, sizeof data), 0);
}

// The noise of the last bit (samples of -1, 0 and 1) lies below -60 dB and reads as silence.
TEST_F(AudioAnalysisTest, LeastSignificantBitNoiseReadsZero)
{
    std::vector<int16_t> frames(N * 2);
    for (int i = 0; i < N * 2; i++)
        frames[i] = static_cast<int16_t>((i * 7919) % 3 - 1);
    fill(frames, 2);
    EXPECT_EQ(largest_outside(0, -1, -1), 0);
    EXPECT_EQ(largest_outside(1, -1, -1), 0);
}

// A waveform byte is the sample's top byte read as signed, i.e. floor(sample / 256).
TEST_F(AudioAnalysisTest, WaveformKeepsTheTopByte)
{
    struct Case {
        int16_t sample;
        int8_t byte;
    };
    const Case cases[] = {{0, 0},         {255, 0},       {256, 1},   {32767, 127},
                          {-32768, -128}, {-1, -1},       {-256, -1}, {-257, -2},
                          {-32513, -128}, {-32512, -127}, {12345, 48}};
    std::vector<int16_t> frames(N * 2, 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        frames[i * 2] = cases[i].sample;
        frames[i * 2 + 1] = static_cast<int16_t>(-1 - cases[i].sample); // bitwise complement
    }
    fill(frames, 2);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].sample);
        EXPECT_EQ(data.waveform[0][i], cases[i].byte);
        EXPECT_EQ(data.waveform[1][i], static_cast<int8_t>(-1 - cases[i].byte));
    }
}

// Clipped audio: a full-scale square wave has its fundamental above 1.0 (+2.1 dB) and must
// saturate at 255 instead of wrapping; its samples give the extreme waveform bytes.
TEST_F(AudioAnalysisTest, ClippedSquareWaveSaturates)
{
    std::vector<int16_t> frames(N * 2);
    for (int i = 0; i < N; i++) {
        // 16 periods of 32 samples: bin 16.
        const int16_t v = (i / 16) % 2 == 0 ? 32767 : -32768;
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

/* ---- float input ---- */

// A float waveform byte is floor(sample * 128), saturated at -128 and 127; NaN reads 0. Each
// byte is worked by hand, for the sample and its negation (floor rounds both down); those of
// samples v / 32768 agree with the S16 top byte of v.
TEST_F(AudioAnalysisTest, FloatWaveformScalesFloorsAndSaturates)
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Case {
        float sample;
        int8_t byte;    // of sample
        int8_t negated; // of -sample
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {1.0f / 128, 1, -1},           // exactly one step
        {0.0078124f, 0, -1},           // 0.99999 of a step
        {-1.0f / 32768, -1, 0},        // S16 -1: floor(-1 / 256) = -1; 1: floor(0.0039) = 0
        {-1.0f / 128, -1, 1},          // exactly one step down
        {-0.0078126f, -2, 1},          // 1.00001 steps down
        {0.5f, 64, -64},               //
        {12345.0f / 32768, 48, -49},   // S16 12345 and -12345: 48.22 and -48.22
        {32767.0f / 32768, 127, -128}, // S16 full scale: 127.996
        {-1.0f, -128, 127},            // S16 -32768; 128 clips to 127
        {1.5f, 127, -128},             // 192 clips
        {-1.0001f, -128, 127},         // -128.01 clips
        {3.0e38f, 127, -128},          // far beyond: no wrap
        {INF, 127, -128},              //
        {std::nanf(""), 0, 0},         //
    };
    static_assert(std::size(cases) <= N, "one sample per case");
    std::vector<float> frames(N * 2, 0.0f);
    for (size_t i = 0; i < std::size(cases); i++) {
        frames[i * 2] = cases[i].sample;
        frames[i * 2 + 1] = -cases[i].sample;
    }
    fill(frames, 2);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].sample);
        EXPECT_EQ(data.waveform[0][i], cases[i].byte);
        EXPECT_EQ(data.waveform[1][i], cases[i].negated);
    }
}

// Float samples beyond +-1 clip in the waveform but reach the FFT as they are: a sine of
// amplitude 3 (+9.5 dB) saturates its bin and both neighbours (1.5, +3.5 dB) at 255 and
// stays a pure sine, with nothing elsewhere. Clamped to -1..1 first it would be a clipped
// sine, whose third harmonic (bin 48, 0.354 = -9.0 dB by a direct DFT) reads 217.
TEST_F(AudioAnalysisTest, FloatBeyondFullScaleClipsTheWaveformOnly)
{
    fill(float_sine_frames(1, 16, 3.0), 1);
    EXPECT_EQ(data.spectrum[0][16], 255);
    EXPECT_EQ(data.spectrum[0][15], 255);
    EXPECT_EQ(data.spectrum[0][17], 255);
    EXPECT_EQ(largest_outside(0, 15, 17), 0);
    // 16 periods in 512 samples: sample 8 is a crest (3.0), sample 24 a trough (-3.0); sample
    // 1 is 3 sin(2 pi / 32) = 0.5853, floor(74.9) = 74.
    EXPECT_EQ(data.waveform[0][8], 127);
    EXPECT_EQ(data.waveform[0][24], -128);
    EXPECT_EQ(data.waveform[0][1], 74);
}

// NaN and infinities in a float stream read as 0 for the FFT: the spectrum is that of the
// same audio with 0 in their place, instead of one bad sample spoiling every bin.
TEST_F(AudioAnalysisTest, FloatNonFiniteSamplesReadAsZeroInTheSpectrum)
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<float> zeroed = float_sine_frames(2, 20, 0.5);
    std::vector<float> spoiled = zeroed;
    const int bad_frames[] = {0, 100, 300, 301, 511};
    const float bad_values[] = {std::nanf(""), INF, -INF, std::nanf(""), INF};
    for (size_t k = 0; k < std::size(bad_frames); k++) {
        spoiled[bad_frames[k] * 2] = bad_values[k];
        zeroed[bad_frames[k] * 2] = 0.0f;
    }
    fill(zeroed, 2);
    const VisData expected = data;
    // A half-scale sine with five samples missing still reads near 229 (-6 dB) on its bin.
    ASSERT_GE(expected.spectrum[0][20], 220);

    fill(spoiled, 2);
    EXPECT_EQ(std::memcmp(data.spectrum, expected.spectrum, sizeof data.spectrum), 0);
    EXPECT_EQ(data.waveform[0][0], 0);     // NaN
    EXPECT_EQ(data.waveform[0][100], 127); // +inf
    EXPECT_EQ(data.waveform[0][300], -128);
    EXPECT_EQ(std::memcmp(data.waveform[1], expected.waveform[1], sizeof data.waveform[1]), 0);
}

// The same audio as S16 and as float gives the same record. Samples v and v / 32768 are the
// same numbers, so the records are equal byte for byte. Float audio with its 16-bit copy
// v = floor(x * 32768) gives equal waveform bytes (floor(floor(x * 32768) / 256) =
// floor(x * 128)) and a spectrum within 1: the copy differs by less than 1 / 32768, about
// -90 dB, which moves a bin by a step only where its value lies on a rounding edge.
TEST_F(AudioAnalysisTest, FloatAndS16GiveTheSameRecord)
{
    struct Case {
        const char *name;
        int channels;
        bool exact; // float samples are v / 32768
    };
    const Case cases[] = {
        {"stereo, 16-bit values as float", 2, true},
        {"mono, 16-bit values as float", 1, true},
        {"stereo, float audio and its 16-bit copy", 2, false},
        {"mono, float audio and its 16-bit copy", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> as_float = music_frames(c.channels);
        std::vector<int16_t> as_s16(as_float.size());
        for (size_t i = 0; i < as_float.size(); i++) {
            const double v = std::floor(static_cast<double>(as_float[i]) * 32768.0);
            as_s16[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            if (c.exact)
                as_float[i] = static_cast<float>(as_s16[i] / 32768.0);
        }
        fill(as_s16, c.channels, 5);
        const VisData from_s16 = data;
        fill(as_float, c.channels, 5);
        if (c.exact) {
            EXPECT_EQ(std::memcmp(&data, &from_s16, sizeof data), 0);
            continue;
        }
        EXPECT_EQ(std::memcmp(data.waveform, from_s16.waveform, sizeof data.waveform), 0);
        int largest_difference = 0, lit_bins = 0;
        for (int ch = 0; ch < 2; ch++)
            for (int bin = 0; bin < 256; bin++) {
                largest_difference =
                    std::max(largest_difference,
                             std::abs(data.spectrum[ch][bin] - from_s16.spectrum[ch][bin]));
                lit_bins += data.spectrum[ch][bin] > 0;
            }
        EXPECT_LE(largest_difference, 1);
        // The comparison means something only over a spectrum with many lit bins.
        EXPECT_GT(lit_bins, 200);
    }
}

} // namespace
