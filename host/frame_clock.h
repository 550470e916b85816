/* host/frame_clock.h - when each video frame of vorbelvis starts and which audio it takes.
 *
 * Frame n of the current anchor starts at anchor_ts + n / fps and is drawn from the audio up
 * to sample anchor_sample + floor((n + 1) * rate / fps), counted since the stream's start. A
 * frame is drawn only when the audio reaches past its start, so audio slower than the frame
 * rate gives no frame after its end. The clock counts samples; it holds no audio itself.
 * The element keeps one per stream and calls it from its streaming thread only.
 */
#ifndef VORBEL_HOST_FRAME_CLOCK_H
#define VORBEL_HOST_FRAME_CLOCK_H

#include <gst/gst.h>

#include "core/frame_clock.h"

typedef struct {
    vorbel_core::FrameClock samples; /* the rates, and the samples frames took since the anchor */
    gboolean anchored;               /* anchor_ts is set from the first buffer */
    GstClockTime anchor_ts;          /* timestamp of frame 0 of this anchor */
} VorbelFrameClock;

/* Forgets the stream position and the rates: the next buffer anchors frame 0. */
void vorbel_frame_clock_reset(VorbelFrameClock *clock);

/* Sets the audio rate; a new rate is a new stream, so the caller resets the clock first. */
void vorbel_frame_clock_set_audio_rate(VorbelFrameClock *clock, guint rate);

/* Sets the frame rate; an anchored clock continues from the next frame's time at the new rate. */
void vorbel_frame_clock_set_frame_rate(VorbelFrameClock *clock, gint fps_n, gint fps_d);

/* Forgets the anchor but keeps the sample count: the next buffer anchors frame 0 anew. */
void vorbel_frame_clock_unanchor(VorbelFrameClock *clock);

/* Anchors the clock at a buffer with timestamp pts (fallback when pts is not valid) that comes
 * after `buffered` samples not yet taken. Returns TRUE when the buffer does not follow on from
 * those by more than half a frame: the clock is then anchored anew at pts and the caller drops
 * the buffered samples. The first buffer after a reset anchors and returns FALSE. */
gboolean vorbel_frame_clock_anchor(VorbelFrameClock *clock, GstClockTime pts, GstClockTime fallback,
                                   guint64 buffered);

/* Returns the timestamp of frame n of the current anchor. */
GstClockTime vorbel_frame_clock_frame_time(const VorbelFrameClock *clock, guint64 n);

/* Returns how many new samples the next frame takes: those up to its end (0 when a frame is
 * shorter than a sample and no new one has begun). */
guint64 vorbel_frame_clock_samples_for_next_frame(const VorbelFrameClock *clock);

/* Returns whether the next frame can be drawn with `buffered` samples not yet taken: they hold
 * the samples up to its end and reach past its start. */
gboolean vorbel_frame_clock_next_frame_ready(const VorbelFrameClock *clock, guint64 buffered);

/* Counts the next frame as drawn from count new samples. */
void vorbel_frame_clock_advance(VorbelFrameClock *clock, guint64 count);

/* Returns the samples taken by frames since the stream's start. */
guint64 vorbel_frame_clock_samples_consumed(const VorbelFrameClock *clock);

/* Returns the number of the next frame since the anchor. */
guint64 vorbel_frame_clock_frame_index(const VorbelFrameClock *clock);

/* Returns the length of one frame in nanoseconds, rounded down. */
GstClockTime vorbel_frame_clock_frame_duration(const VorbelFrameClock *clock);

/* Which frames the element pushes. With frames = 0 every frame; else frame n, numbered from 0
 * by its running time, lies in segment n / frames, and the segments pushed are index,
 * index + count, index + 2 count, and so on. Several elements given the same audio and
 * segments, each its own index, together push every frame once. */
typedef struct {
    guint frames; /* frames in a segment, 0: no segments */
    guint count;  /* one segment in every count is pushed, at least 1 */
    guint index;  /* the first segment pushed */
} VorbelSegmentChoice;

/* Returns the number of the frame that starts at running time `running` at fps_n/fps_d
 * frames a second: running times are multiples of the frame length, rounded, so the nearest
 * whole number is the frame's. */
guint64 vorbel_frame_number(GstClockTime running, gint fps_n, gint fps_d);

/* Returns whether frame n is pushed under choice. */
gboolean vorbel_segment_choice_pushes(const VorbelSegmentChoice *choice, guint64 n);

#endif /* VORBEL_HOST_FRAME_CLOCK_H */
