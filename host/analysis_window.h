/* host/analysis_window.h - the newest 512 frames of audio at 44.1 kHz, which the analysis reads.
 *
 * The same music gives the same spectrum and waveform from a file at any rate: audio at
 * another rate goes through GStreamer's audio resampler (GstAudioResampler) to 44100 Hz, and
 * 44.1 kHz audio is copied as it is. The window holds frames in the negotiated sample format
 * (S16 or F32), interleaved, zeros before the stream's start. Resampled output is aligned with
 * the input (output frame k stands for input time k / 44100), but it depends on a few input
 * samples after its own time: a window that ends at an input sample needs that many samples of
 * look-ahead, which this unit counts. The element keeps one per instance.
 */
#ifndef VORBEL_HOST_ANALYSIS_WINDOW_H
#define VORBEL_HOST_ANALYSIS_WINDOW_H

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>

/* The rate every window is analysed at, in frames per second. */
#define VORBEL_ANALYSIS_RATE 44100

typedef struct _VorbelAnalysisWindow VorbelAnalysisWindow;

/* Creates a window for audio of this format (S16 or F32, 1 or 2 channels, any rate); NULL
 * when no resampler can be made for the rate. */
VorbelAnalysisWindow *vorbel_analysis_window_new(const GstAudioInfo *info);

/* Releases a window; NULL is allowed. */
void vorbel_analysis_window_free(VorbelAnalysisWindow *window);

/* Fills the window with silence and starts a stream at input sample 0. */
void vorbel_analysis_window_reset(VorbelAnalysisWindow *window);

/* Starts over at input sample `at` after a gap, keeping what the window holds. */
void vorbel_analysis_window_restart(VorbelAnalysisWindow *window, guint64 at);

/* Returns how many input samples, counted from input sample `start` (the adapter's first), a
 * window ending at input sample `end` needs: those up to `end` and the resampler's look-ahead. */
guint64 vorbel_analysis_window_samples_needed(const VorbelAnalysisWindow *window, guint64 start,
                                              guint64 end);

/* Moves the window on to end at input sample `end`, reading the adapter, whose first sample is
 * input sample `start`; samples the adapter lacks (the stream ended) read as silence. It does
 * not flush the adapter. */
void vorbel_analysis_window_advance(VorbelAnalysisWindow *window, GstAdapter *adapter,
                                    guint64 start, guint64 end);

/* Returns the window's 512 interleaved frames, oldest first. */
const void *vorbel_analysis_window_frames(const VorbelAnalysisWindow *window);

/* Returns the resampler's look-ahead in input samples, 0 for 44.1 kHz audio. */
guint64 vorbel_analysis_window_lookahead(const VorbelAnalysisWindow *window);

#endif /* VORBEL_HOST_ANALYSIS_WINDOW_H */
