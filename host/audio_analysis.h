/* host/audio_analysis.h - turns the newest 512 samples of a stream into the module's VisData.
 *
 * Takes 16-bit (S16) or 32-bit float (F32, 1.0 = full scale) samples in the machine's byte
 * order, interleaved, of one or two channels.
 *
 * The analysis is a pure function of its input: the same 512 frames always give the same
 * record. It owns only its FFT plan and scratch buffers (a VorbelAnalysis), which the element
 * keeps for the life of a stream and tests create on their own.
 */
#ifndef VORBEL_HOST_AUDIO_ANALYSIS_H
#define VORBEL_HOST_AUDIO_ANALYSIS_H

#include <glib.h>

#include "module/vorbel.h"

/* Number of frames (samples per channel) one VisData is computed from. */
#define VORBEL_ANALYSIS_FRAMES 512

/* Spectrum levels: 0 dB (a full-scale sine on a bin) reads 255, this many dB below reads 0. */
#define VORBEL_SPECTRUM_RANGE_DB 60.0

typedef struct _VorbelAnalysis VorbelAnalysis;

/* Creates the FFT plan and scratch buffers of one analysis. */
VorbelAnalysis *vorbel_analysis_new(void);

/* Releases an analysis made by vorbel_analysis_new; NULL is allowed. */
void vorbel_analysis_free(VorbelAnalysis *analysis);

/* Fills data from 512 interleaved S16 frames of 1 or 2 channels (mono feeds both channels). */
void vorbel_analysis_fill(VorbelAnalysis *analysis, const gint16 *frames, guint channels,
                          guint32 host_word, VisData *data);

/* Fills data from 512 interleaved float frames (1.0 = full scale) of 1 or 2 channels, by the
 * rules of vorbel_analysis_fill: S16 samples v and float samples v / 32768 give one record. */
void vorbel_analysis_fill_float(VorbelAnalysis *analysis, const gfloat *frames, guint channels,
                                guint32 host_word, VisData *data);

/* Returns the waveform byte of a sample: its top byte, as a signed value. */
gint8 vorbel_analysis_sample_to_byte(gint16 sample);

/* Returns the spectrum byte of a bin magnitude given relative to a full-scale sine (1.0). */
guint8 vorbel_analysis_level_to_byte(double relative_magnitude);

#endif /* VORBEL_HOST_AUDIO_ANALYSIS_H */
