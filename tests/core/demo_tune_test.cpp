// tests/core/demo_tune_test.cpp - the built-in demo tune: fixed, sliced freely, shaped as
// described.
#include "core/demo_tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorbel_core;

namespace {

std::vector<int16_t> synthesize(int64_t first, int64_t count)
{
    std::vector<int16_t> samples(2 * count);
    synthesize_demo(first, samples.data(), count);
    return samples;
}

// Root mean square of both channels over one bar.
double bar_rms(const std::vector<int16_t> &tune, int bar)
{
    double sum = 0.0;
    const int64_t begin = 2 * bar * DEMO_SAMPLES_PER_BAR, end = begin + 2 * DEMO_SAMPLES_PER_BAR;
    for (int64_t i = begin; i < end; ++i)
        sum += static_cast<double>(tune[i]) * tune[i];
    return std::sqrt(sum / (end - begin));
}

} // namespace

class DemoTune : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tune = synthesize(0, DEMO_SAMPLES);
    }
    static std::vector<int16_t> tune;
};

std::vector<int16_t> DemoTune::tune;

TEST_F(DemoTune, LastsThirtySeconds)
{
    EXPECT_EQ(DEMO_SAMPLES, 30 * DEMO_RATE);
    // Past the end the tune is silence, not garbage.
    const std::vector<int16_t> after = synthesize(DEMO_SAMPLES, 1000);
    for (int16_t sample : after)
        ASSERT_EQ(sample, 0);
}

// appsrc asks for chunks of whatever size it likes; the samples must not depend on that.
TEST_F(DemoTune, GivesTheSameSamplesInAnySlicing)
{
    constexpr int64_t starts[] = {0, 1, 44099, 3 * DEMO_SAMPLES_PER_BAR - 17, 20 * DEMO_RATE};
    for (int64_t start : starts) {
        SCOPED_TRACE(start);
        const std::vector<int16_t> slice = synthesize(start, 777);
        for (int64_t i = 0; i < 2 * 777; ++i)
            ASSERT_EQ(slice[i], tune[2 * start + i]) << "at " << i;
    }
}

TEST_F(DemoTune, HasOneBarOfDigitalSilence)
{
    const int64_t begin = 2 * DEMO_SILENT_BAR * DEMO_SAMPLES_PER_BAR;
    for (int64_t i = begin; i < begin + 2 * DEMO_SAMPLES_PER_BAR; ++i)
        ASSERT_EQ(tune[i], 0) << "sample " << i;
    // The bars on either side are not silent.
    EXPECT_GT(bar_rms(tune, DEMO_SILENT_BAR - 1), 1000.0);
    EXPECT_GT(bar_rms(tune, DEMO_SILENT_BAR + 1), 1000.0);
}

// Quiet intro, loud chorus: the loudness the module's spot sizes follow must really change.
TEST_F(DemoTune, ChorusIsFarLouderThanTheIntro)
{
    const double intro = bar_rms(tune, 0);
    const double chorus = bar_rms(tune, 9);
    EXPECT_GT(intro, 300.0); // audible, not silent
    EXPECT_GT(chorus, 4.0 * intro);
    // The chorus drives the spectrum near full scale without clipping hard.
    int peak = 0;
    for (int64_t i = 2 * 8 * DEMO_SAMPLES_PER_BAR; i < 2 * 14 * DEMO_SAMPLES_PER_BAR; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(tune[i])));
    EXPECT_GT(peak, 20000);
    EXPECT_LE(peak, 32000);
}

// The chords are panned and detuned, so the two channels (the two rows of spots) differ.
TEST_F(DemoTune, ChannelsDiffer)
{
    int64_t differing = 0;
    for (int64_t i = 0; i < DEMO_SAMPLES_PER_BAR; ++i)
        differing += tune[2 * i] != tune[2 * i + 1];
    EXPECT_GT(differing, DEMO_SAMPLES_PER_BAR / 2);
}

// The kick lands on every beat of the verse: the first 50 ms of a beat outweigh its last 50 ms.
TEST_F(DemoTune, KickMarksEachBeatOfTheVerse)
{
    const int64_t beat = DEMO_RATE / 2, window = DEMO_RATE / 20;
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const int64_t begin = 4 * DEMO_SAMPLES_PER_BAR + b * beat;
        double head = 0.0, tail = 0.0;
        for (int64_t i = 0; i < window; ++i) {
            head += std::abs(static_cast<double>(tune[2 * (begin + i)]));
            tail += std::abs(static_cast<double>(tune[2 * (begin + beat - window + i)]));
        }
        EXPECT_GT(head, 2.0 * tail);
    }
}
