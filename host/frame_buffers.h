/* host/frame_buffers.h - where the element's output buffers come from, for one negotiated format.
 *
 * Downstream's buffer pool when the allocation query offers one; otherwise blocks of the frame
 * size that are handed out wrapped in new buffers and come back here when downstream lets go of
 * them, so a steady stream allocates no frame memory after its first frames. The element makes
 * no GstBufferPool of its own: every pool holds a socket pair for its wake-ups, two descriptors
 * per instance. The source is counted: the element holds it, and so do the clearer while it
 * works and every block out in a buffer, so it lives until the last of them lets go.
 */
#ifndef VORBEL_HOST_FRAME_BUFFERS_H
#define VORBEL_HOST_FRAME_BUFFERS_H

#include <gst/video/video.h>

typedef struct _VorbelFrameBuffers VorbelFrameBuffers;

/* Takes over downstream's pool, configured and active; it is made inactive with the last
 * reference. */
VorbelFrameBuffers *vorbel_frame_buffers_new_from_pool(GstBufferPool *pool);

/* Makes a source of frames of the format in info, each of size bytes (at least the format's),
 * with a video meta on each buffer when video_meta is set. */
VorbelFrameBuffers *vorbel_frame_buffers_new_own(const GstVideoInfo *info, gsize size,
                                                 gboolean video_meta);

/* Adds a reference and returns buffers. */
VorbelFrameBuffers *vorbel_frame_buffers_ref(VorbelFrameBuffers *buffers);

/* Drops a reference; the last one frees the blocks kept and lets go of a pool. NULL is allowed. */
void vorbel_frame_buffers_unref(VorbelFrameBuffers *buffers);

/* Sets *buffer to a buffer for one frame; what downstream's pool returned when it gives none. */
GstFlowReturn vorbel_frame_buffers_acquire(VorbelFrameBuffers *buffers, GstBuffer **buffer);

/* Makes a pending acquire from downstream's pool return at once (flushing), or lets acquires
 * wait again; the element's own blocks never keep an acquire waiting. */
void vorbel_frame_buffers_set_flushing(VorbelFrameBuffers *buffers, gboolean flushing);

#endif /* VORBEL_HOST_FRAME_BUFFERS_H */
