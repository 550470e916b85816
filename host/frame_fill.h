/* host/frame_fill.h - what a frame holds before the module draws into it: black, or trails.
 *
 * The module never clears the frame: the element hands it a frame cleared to black, or with
 * trails the previous frame faded to trails/256 of its brightness (each byte v becomes
 * floor(v * trails / 256)). Both write every byte of a 4K frame (33 MB), more than the caches
 * hold, so they write with non-temporal stores, which skip reading the old contents in, and
 * the fade works on 16 bytes at a time. The scalar versions are the reference. Rows are
 * row_bytes long and lie stride bytes apart; the element calls these from its streaming thread.
 */
#ifndef VORBEL_HOST_FRAME_FILL_H
#define VORBEL_HOST_FRAME_FILL_H

#include <glib.h>

/* Returns whether frames of this many bytes are written with streaming stores: frames larger
 * than common last-level caches, which the module has to read back from memory anyway. */
gboolean vorbel_frame_fill_streams(gsize frame_bytes);

/* Sets every byte of the frame's rows to 0. */
void vorbel_frame_clear(guint8 *frame, gsize stride, gsize row_bytes, gsize rows);

/* Writes each byte of the previous frame, faded to floor(v * trails / 256), into frame. */
void vorbel_frame_fade(guint8 *frame, gsize stride, const guint8 *previous, gsize previous_stride,
                       gsize row_bytes, gsize rows, guint trails);

/* The plain versions of both, one byte at a time: the reference the fast ones must match. */
void vorbel_frame_clear_c(guint8 *frame, gsize stride, gsize row_bytes, gsize rows);
void vorbel_frame_fade_c(guint8 *frame, gsize stride, const guint8 *previous, gsize previous_stride,
                         gsize row_bytes, gsize rows, guint trails);

#endif /* VORBEL_HOST_FRAME_FILL_H */
