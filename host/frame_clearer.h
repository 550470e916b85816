/* host/frame_clearer.h - clears the next frame's buffer to black while the module draws.
 *
 * Clearing a 4K frame takes about as long as the module takes to draw one, and the two need
 * not wait for each other: once the element has a frame to draw, it asks the clearer for the
 * next one, which a thread of the clearer's own takes from the frame buffers and clears to black
 * meanwhile. One clearer per element instance; the element calls it from its streaming thread
 * and its state changes, never from two threads at once.
 */
#ifndef VORBEL_HOST_FRAME_CLEARER_H
#define VORBEL_HOST_FRAME_CLEARER_H

#include <gst/video/video.h>

#include "host/frame_buffers.h"

typedef struct _VorbelClearer VorbelClearer;

/* Starts a clearer and its thread. */
VorbelClearer *vorbel_clearer_new(void);

/* Stops the thread and drops a buffer cleared but not taken; NULL is allowed. */
void vorbel_clearer_free(VorbelClearer *clearer);

/* Asks for a buffer from buffers, of the frame format in info, cleared to black. */
void vorbel_clearer_request(VorbelClearer *clearer, VorbelFrameBuffers *buffers,
                            const GstVideoInfo *info);

/* Waits for the buffer asked for and returns it; NULL when none was asked for or the pool gave
 * none (it was flushing, say). */
GstBuffer *vorbel_clearer_take(VorbelClearer *clearer);

/* Cancels what was asked for and drops its buffer, so that the frame buffers can go. */
void vorbel_clearer_drop(VorbelClearer *clearer);

#endif /* VORBEL_HOST_FRAME_CLEARER_H */
