/* host/yuv_output.h - 4:2:0 output of the element, for video encoders.
 *
 * When downstream takes I420, the module draws into a 32-bit frame the element keeps for the
 * stream, and each frame is converted from there into the pool's I420 buffer
 * (host/frame_convert.h). The conversion clears the pixels it has read, so without trails the
 * frame is black again for the next one at no extra pass; with trails the frame is faded in
 * place, since it already holds the last frame drawn.
 */
#ifndef VORBEL_HOST_YUV_OUTPUT_H
#define VORBEL_HOST_YUV_OUTPUT_H

#include <glib.h>
#include <gst/video/video.h>

typedef struct _VorbelYuvOutput VorbelYuvOutput;

/* Returns whether the element converts its frames to this format itself. */
gboolean vorbel_yuv_output_handles(const GstVideoInfo *info);

/* Makes the working frame for I420 caps, black; NULL when their colour matrix cannot be
 * converted to. */
VorbelYuvOutput *vorbel_yuv_output_new(const GstVideoInfo *info);
void vorbel_yuv_output_free(VorbelYuvOutput *output);

/* Makes the working frame black: a new stream starts without trails. */
void vorbel_yuv_output_reset(VorbelYuvOutput *output);

/* Returns the working frame's pixels for the next frame step, which clears it or fades it in
 * place; *stride_words is the distance of its rows in pixels and *black whether every pixel
 * is 0 (the step then needs neither). */
guint32 *vorbel_yuv_output_take(VorbelYuvOutput *output, gint *stride_words, gboolean *black);

/* Converts the frame drawn last into frame (mapped for writing, I420 of the same size); without
 * trails it leaves the working frame black. */
void vorbel_yuv_output_convert(VorbelYuvOutput *output, GstVideoFrame *frame, guint trails);

#endif /* VORBEL_HOST_YUV_OUTPUT_H */
