// tests/host/frame_clock_test.cpp - the element's frame clock on its own, without a pipeline.
// Expected counts are worked out by hand from "frame n ends at sample floor((n + 1) * rate /
// fps)" and "a frame is drawn only once the audio reaches past its start".
#include "host/frame_clock.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

VorbelFrameClock make_clock(guint rate, gint fps_n, gint fps_d, GstClockTime start = 0)
{
    VorbelFrameClock clock;
    vorbel_frame_clock_reset(&clock);
    vorbel_frame_clock_set_audio_rate(&clock, rate);
    vorbel_frame_clock_set_frame_rate(&clock, fps_n, fps_d);
    EXPECT_FALSE(vorbel_frame_clock_anchor(&clock, start, 0, 0));
    return clock;
}

// Draws every frame the clock allows from `buffered` samples; returns each frame's count.
std::vector<guint64> draw_ready_frames(VorbelFrameClock &clock, guint64 buffered)
{
    std::vector<guint64> counts;
    while (vorbel_frame_clock_next_frame_ready(&clock, buffered)) {
        const guint64 count = vorbel_frame_clock_samples_for_next_frame(&clock);
        vorbel_frame_clock_advance(&clock, count);
        buffered -= count;
        counts.push_back(count);
    }
    return counts;
}

TEST(FrameClock, TakesTheSamplesUpToEachFramesEnd)
{
    struct Case {
        guint rate;
        gint fps_n, fps_d;
        guint64 buffered;
        std::vector<guint64> counts; // the frames drawn, in order
    };
    const Case cases[] = {
        // 735 samples a frame exactly; 2000 samples: two frames, 530 left over.
        {44100, 60, 1, 2000, {735, 735}},
        // 133.33 a frame: ends at 133, 266, 400, 533.
        {8000, 60, 1, 533, {133, 133, 134, 133}},
        // 1601.6 a frame (48000 Hz at 30000/1001): ends at 1601, 3203.
        {48000, 30000, 1001, 3300, {1601, 1602}},
        // 100 Hz at 240/1: frame n ends at floor((n + 1) * 5 / 12). One sample: frame 0 and 1
        // take none, frame 2 ends at sample 1; frame 3 starts at 1.25, past the audio.
        {100, 240, 1, 1, {0, 0, 1}},
        // Two samples: frames 3 and 4 start at samples 1.25 and 1.67, inside the audio; frame
        // 3 ends at 1.67 (nothing new), frame 4 at 2.08 (sample 1); frame 5 starts at 2.08.
        {100, 240, 1, 2, {0, 0, 1, 0, 1}},
        // No audio: no frame, even one that would take no sample.
        {1, 240, 1, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.fps_n << "/" << c.fps_d);
        VorbelFrameClock clock = make_clock(c.rate, c.fps_n, c.fps_d);
        EXPECT_EQ(draw_ready_frames(clock, c.buffered), c.counts);
    }
}

// One sample of 1 Hz audio covers 240 frames at 240/1: 239 take nothing, the 240th takes it.
TEST(FrameClock, AudioSlowerThanFramesGivesFramesUpToItsEndOnly)
{
    VorbelFrameClock clock = make_clock(1, 240, 1);
    const std::vector<guint64> counts = draw_ready_frames(clock, 1);
    ASSERT_EQ(counts.size(), 240u);
    EXPECT_EQ(counts.back(), 1u);
    EXPECT_EQ(vorbel_frame_clock_samples_consumed(&clock), 1u);
    EXPECT_EQ(vorbel_frame_clock_frame_time(&clock, vorbel_frame_clock_frame_index(&clock)),
              GST_SECOND);
    // The next sample gives the next second's frames.
    EXPECT_EQ(draw_ready_frames(clock, 1).size(), 240u);
}

// A buffer that does not follow on by more than half a frame (8.33 ms at 60/1) re-anchors.
TEST(FrameClock, AnchorsAnewAtAJumpOnly)
{
    struct Case {
        GstClockTime second_pts; // of a buffer after 22050 samples (0.5 s) at 44100 Hz
        gboolean jump;
    };
    const Case cases[] = {
        {GST_SECOND / 2, FALSE},
        {GST_SECOND / 2 + 8 * GST_MSECOND, FALSE},
        {GST_SECOND / 2 - 8 * GST_MSECOND, FALSE},
        {GST_SECOND / 2 + 9 * GST_MSECOND, TRUE},
        {GST_SECOND / 2 - 9 * GST_MSECOND, TRUE},
        {3 * GST_SECOND, TRUE},
        {GST_CLOCK_TIME_NONE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second_pts);
        VorbelFrameClock clock = make_clock(44100, 60, 1, GST_SECOND);
        // 0.5 s of audio: 30 frames taken, 0 left; the start was at 1 s.
        ASSERT_EQ(draw_ready_frames(clock, 22050).size(), 30u);
        const GstClockTime pts =
            GST_CLOCK_TIME_IS_VALID(c.second_pts) ? GST_SECOND + c.second_pts : c.second_pts;
        EXPECT_EQ(vorbel_frame_clock_anchor(&clock, pts, 0, 0), c.jump);
        const GstClockTime next =
            vorbel_frame_clock_frame_time(&clock, vorbel_frame_clock_frame_index(&clock));
        EXPECT_EQ(next, c.jump ? pts : GST_SECOND + GST_SECOND / 2);
    }
}

// A new frame rate keeps the time of the next frame and counts samples from there.
TEST(FrameClock, NewFrameRateContinuesFromTheNextFrame)
{
    VorbelFrameClock clock = make_clock(44100, 60, 1);
    ASSERT_EQ(draw_ready_frames(clock, 7350).size(), 10u);
    vorbel_frame_clock_set_frame_rate(&clock, 25, 1);
    EXPECT_EQ(vorbel_frame_clock_frame_time(&clock, vorbel_frame_clock_frame_index(&clock)),
              GST_SECOND / 6);
    EXPECT_EQ(vorbel_frame_clock_frame_duration(&clock), GST_SECOND / 25);
    EXPECT_EQ(draw_ready_frames(clock, 1764 * 2), (std::vector<guint64>{1764, 1764}));
    EXPECT_EQ(vorbel_frame_clock_frame_time(&clock, vorbel_frame_clock_frame_index(&clock)),
              GST_SECOND / 6 + 2 * GST_SECOND / 25);
}

} // namespace
