// host/frame_clock.cpp - frame times and samples per frame of the vorbelvis element.
// The samples of each frame come from the core's frame clock; this adds the timestamps of the
// anchor. The element feeds it the buffers' timestamps and sample counts and draws a frame
// whenever it says the next one is ready.
#include "host/frame_clock.h"

void vorbel_frame_clock_reset(VorbelFrameClock *clock)
{
    clock->samples.Reset();
    clock->anchored = FALSE;
    clock->anchor_ts = GST_CLOCK_TIME_NONE;
}

void vorbel_frame_clock_set_audio_rate(VorbelFrameClock *clock, guint rate)
{
    clock->samples.SetAudioRate(rate);
}

void vorbel_frame_clock_set_frame_rate(VorbelFrameClock *clock, gint fps_n, gint fps_d)
{
    // The old rate times the frames so far; the new one counts from the next frame.
    if (clock->anchored && clock->samples.FrameRateNumerator() > 0) {
        clock->anchor_ts = vorbel_frame_clock_frame_time(clock, clock->samples.Frame());
        clock->samples.Restart();
    }
    clock->samples.SetFrameRate((guint64)fps_n, (guint64)fps_d);
}

void vorbel_frame_clock_unanchor(VorbelFrameClock *clock)
{
    clock->anchored = FALSE;
}

// Returns whether a buffer at pts, after `buffered` samples not yet taken, leaves a gap or
// overlap of more than half a frame: a jump, or a gap upstream did not mark as one.
static gboolean is_discontinuity(const VorbelFrameClock *clock, GstClockTime pts, guint64 buffered)
{
    const vorbel_core::FrameClock &samples = clock->samples;
    const guint64 seen = samples.Consumed() + buffered;
    const GstClockTime expected =
        clock->anchor_ts +
        gst_util_uint64_scale(seen - samples.FrameStart(0), GST_SECOND, samples.AudioRate());
    const GstClockTime half_frame = gst_util_uint64_scale(
        GST_SECOND, samples.FrameRateDenominator(), 2 * samples.FrameRateNumerator());
    const GstClockTimeDiff drift = GST_CLOCK_DIFF(expected, pts);
    return ABS(drift) > (GstClockTimeDiff)half_frame;
}

gboolean vorbel_frame_clock_anchor(VorbelFrameClock *clock, GstClockTime pts, GstClockTime fallback,
                                   guint64 buffered)
{
    gboolean jumped = FALSE;
    if (clock->anchored) {
        // Smaller jitter keeps the clock of sample counts.
        if (!GST_CLOCK_TIME_IS_VALID(pts) || !is_discontinuity(clock, pts, buffered))
            return FALSE;
        jumped = TRUE;
    }
    clock->anchored = TRUE;
    clock->anchor_ts = GST_CLOCK_TIME_IS_VALID(pts) ? pts : fallback;
    clock->samples.Restart();
    return jumped;
}

GstClockTime vorbel_frame_clock_frame_time(const VorbelFrameClock *clock, guint64 n)
{
    return clock->anchor_ts +
           gst_util_uint64_scale(n, GST_SECOND * clock->samples.FrameRateDenominator(),
                                 clock->samples.FrameRateNumerator());
}

GstClockTime vorbel_frame_clock_frame_duration(const VorbelFrameClock *clock)
{
    return gst_util_uint64_scale(GST_SECOND, clock->samples.FrameRateDenominator(),
                                 clock->samples.FrameRateNumerator());
}

guint64 vorbel_frame_clock_samples_for_next_frame(const VorbelFrameClock *clock)
{
    return clock->samples.SamplesUntilFrameEnd();
}

gboolean vorbel_frame_clock_next_frame_ready(const VorbelFrameClock *clock, guint64 buffered)
{
    if (buffered < vorbel_frame_clock_samples_for_next_frame(clock))
        return FALSE;
    // The frame starts before the end of the audio seen: its start, floor(x), lies below the
    // whole number of samples seen exactly when x does. With audio at least as fast as the
    // frame rate this always holds once the samples up to the frame's end are there.
    const guint64 seen = clock->samples.Consumed() + buffered;
    return clock->samples.FrameStart(clock->samples.Frame()) < seen;
}

void vorbel_frame_clock_advance(VorbelFrameClock *clock, guint64 count)
{
    // count reaches the frame's end (samples_for_next_frame), so the clock moves on.
    clock->samples.Consume(count);
}

guint64 vorbel_frame_clock_samples_consumed(const VorbelFrameClock *clock)
{
    return clock->samples.Consumed();
}

guint64 vorbel_frame_clock_frame_index(const VorbelFrameClock *clock)
{
    return clock->samples.Frame();
}

guint64 vorbel_frame_number(GstClockTime running, gint fps_n, gint fps_d)
{
    return gst_util_uint64_scale_round(running, (guint64)fps_n, GST_SECOND * (guint64)fps_d);
}

gboolean vorbel_segment_choice_pushes(const VorbelSegmentChoice *choice, guint64 n)
{
    if (choice->frames == 0)
        return TRUE;
    const guint64 segment = n / choice->frames;
    return segment % MAX(choice->count, 1u) == choice->index;
}
