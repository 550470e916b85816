// tests/core/frame_clock_test.cpp - the core's frame clock: frame ends at whole and fractional
// frame rates worked by hand, a second holding exactly fps frames, restarts, frames shorter than
// a sample, and the exact scaling where the product outgrows 64 bits.
#include "core/frame_clock.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

// floor(value * num / den), the products worked out by hand where they pass 2^64.
TEST(FrameClock, ScalesExactlyPast64Bits)
{
    struct Case {
        uint64_t value, num, den, expected;
    };
    constexpr Case cases[] = {
        {10, 3, 4, 7},
        {0, 12345, 7, 0},
        {UINT64_MAX, 1, 1, UINT64_MAX},
        // 2^63 * 4 / 8 = 2^62: the product is 2^65.
        {uint64_t{1} << 63, 4, 8, uint64_t{1} << 62},
        // (2^64 - 1) * (2^32 + 1) = 2^96 + 2^64 - 2^32 - 1; over 2^33 that is 2^63 + 2^31 less
        // a fraction, rounded down 2^63 + 2^31 - 1.
        {UINT64_MAX, (uint64_t{1} << 32) + 1, uint64_t{1} << 33, 0x800000007FFFFFFFu},
        // A frame start deep into a stream at 48 kHz and 30000/1001 frames a second: the product
        // 3e14 * 48048000 passes 2^64, the quotient 3e14 * 1601.6 does not.
        {300000000000000u, 48048000, 30000, 480480000000000000u},
        // A quotient that does not fit saturates.
        {UINT64_MAX, 3, 2, UINT64_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " * " << c.num << " / " << c.den);
        EXPECT_EQ(ScaleSamples(c.value, c.num, c.den), c.expected);
    }
}

FrameClock MakeClock(uint64_t rate, uint64_t fps_n, uint64_t fps_d)
{
    FrameClock clock;
    clock.SetAudioRate(rate);
    clock.SetFrameRate(fps_n, fps_d);
    return clock;
}

// Takes every frame of one second and returns the samples each took, in order.
TEST(FrameClock, EndsFramesWhereTheSecondDividesThem)
{
    struct Case {
        uint64_t rate, fps_n, fps_d;
        uint64_t first_ends[4]; // floor(n * rate * fps_d / fps_n) for n = 1..4
        uint64_t frames;        // frames in rate * fps_d samples
    };
    constexpr Case cases[] = {
        {44100, 30, 1, {1470, 2940, 4410, 5880}, 30},
        {48000, 60, 1, {800, 1600, 2400, 3200}, 60},
        // 44100 / 60 = 735 exactly; 44100 / 7 = 6300.
        {44100, 7, 1, {6300, 12600, 18900, 25200}, 7},
        // 48000 * 1001 / 30000 = 1601.6: ends 1601, 3203, 4804, 6406.
        {48000, 30000, 1001, {1601, 3203, 4804, 6406}, 30000},
        // 8000 / 120 = 66.67: ends 66, 133, 200, 266.
        {8000, 120, 1, {66, 133, 200, 266}, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.fps_n << "/" << c.fps_d);
        FrameClock clock = MakeClock(c.rate, c.fps_n, c.fps_d);
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(clock.FrameStart(n + 1), c.first_ends[n]);
        // Taking each frame's samples in turn reaches the whole span in exactly `frames` frames.
        uint64_t frames = 0;
        while (clock.Consumed() < c.rate * c.fps_d) {
            const uint64_t count = clock.SamplesUntilFrameEnd();
            ASSERT_GT(count, 0u);
            ASSERT_TRUE(clock.Consume(count));
            frames++;
        }
        EXPECT_EQ(clock.Consumed(), c.rate * c.fps_d);
        EXPECT_EQ(frames, c.frames);
    }
}

// A part of a frame's samples does not end it; the rest does, and the next frame begins.
TEST(FrameClock, EndsAFrameOnlyAtItsLastSample)
{
    FrameClock clock = MakeClock(44100, 30, 1);
    EXPECT_FALSE(clock.Consume(1000));
    EXPECT_EQ(clock.Frame(), 0u);
    EXPECT_EQ(clock.SamplesUntilFrameEnd(), 470u);
    EXPECT_TRUE(clock.Consume(470));
    EXPECT_EQ(clock.Frame(), 1u);
    EXPECT_EQ(clock.SamplesUntilFrameEnd(), 1470u);
}

// Restart counts frames anew from the next sample, keeping the count of samples; Reset forgets
// both and the rates.
TEST(FrameClock, RestartsFromTheNextSample)
{
    FrameClock clock = MakeClock(48000, 30000, 1001);
    clock.Consume(1000);
    clock.Restart();
    EXPECT_EQ(clock.Frame(), 0u);
    EXPECT_EQ(clock.Consumed(), 1000u);
    EXPECT_EQ(clock.FrameStart(0), 1000u);
    EXPECT_EQ(clock.FrameStart(1), 2601u);
    EXPECT_EQ(clock.SamplesUntilFrameEnd(), 1601u);
    clock.Reset();
    EXPECT_EQ(clock.Consumed(), 0u);
    EXPECT_EQ(clock.AudioRate(), 0u);
    EXPECT_EQ(clock.FrameRateNumerator(), 0u);
}

// At more frames a second than samples some frames take no sample: they end at once.
TEST(FrameClock, EndsFramesShorterThanASample)
{
    FrameClock clock = MakeClock(10, 30, 1);
    // Frame 0 ends at floor(10 / 30) = 0: no sample is left in it.
    EXPECT_EQ(clock.SamplesUntilFrameEnd(), 0u);
    EXPECT_TRUE(clock.Consume(0));
    // Frame 1 ends at floor(20 / 30) = 0 too, frame 2 at floor(30 / 30) = 1.
    EXPECT_TRUE(clock.Consume(0));
    EXPECT_EQ(clock.SamplesUntilFrameEnd(), 1u);
}

} // namespace
