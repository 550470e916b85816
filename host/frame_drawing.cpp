/* host/frame_drawing.cpp - prepares, draws, passes over and converts the element's frames.
 *
 * Called by the element (host/gstvorbel.cpp) from its streaming thread with pointers into its
 * own state; keeps none of its own. The module draws through core/module_loader.h, the record
 * comes from core/audio_analysis.h over the window, black and trails from core/frame_fill.h.
 */
#include "host/frame_drawing.h"

#include "core/frame_fill.h"

// Clears the frame to black unless it is cleared already, or fades the previous frame into it
// when trails are on.
static void prepare_frame(const VorbelFrameDrawing *d, GstVideoFrame *frame, guint trails,
                          gboolean cleared)
{
    const gsize rows = (gsize)GST_VIDEO_FRAME_HEIGHT(frame);
    const gsize row_bytes = (gsize)GST_VIDEO_FRAME_WIDTH(frame) * 4;
    guint8 *dst = (guint8 *)GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
    const gsize dst_stride = (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);

    GstVideoFrame previous;
    if (trails == 0 || *d->previous_frame == NULL ||
        !gst_video_frame_map(&previous, d->video_info, *d->previous_frame, GST_MAP_READ)) {
        if (!cleared)
            vorbel_core::ClearFrame(dst, dst_stride, row_bytes, rows);
        return;
    }
    vorbel_core::FadeFrame(
        dst, dst_stride, (const guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&previous, 0),
        (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(&previous, 0), row_bytes, rows, trails);
    gst_video_frame_unmap(&previous);
}

// Fills the frame's record from the analysis window, read in the negotiated sample format.
static void analyse_window(const VorbelFrameDrawing *d, guint32 host_word, VisData *data)
{
    const gint channels = GST_AUDIO_INFO_CHANNELS(d->audio_info);
    const void *frames = d->window->Frames();
    if (GST_AUDIO_INFO_FORMAT(d->audio_info) == GST_AUDIO_FORMAT_F32)
        d->analysis->FillFloat(static_cast<const float *>(frames), channels, host_word, data);
    else
        d->analysis->FillS16(static_cast<const int16_t *>(frames), channels, host_word, data);
}

// Has the module draw the frame, from the analysis window, into pixels.
static void draw_pixels(const VorbelFrameDrawing *d, guint32 host_word, guint32 *pixels, gint width,
                        gint height, gint stride_words)
{
    VisData data;
    analyse_window(d, host_word, &data);
    vorbel_core::vorbel_module_render(d->module, pixels, width, height, stride_words, &data);
}

// Maps *buffer, or a new buffer from the frame buffers when it is NULL, for writing; on an error
// the buffer is released.
static GstFlowReturn map_output(const VorbelFrameDrawing *d, GstBuffer **buffer,
                                GstVideoFrame *frame)
{
    if (*buffer == NULL) {
        const GstFlowReturn ret = vorbel_frame_buffers_acquire(d->buffers, buffer);
        if (ret != GST_FLOW_OK)
            return ret;
    }
    if (gst_video_frame_map(frame, d->video_info, *buffer, GST_MAP_WRITE))
        return GST_FLOW_OK;
    const gsize size = gst_buffer_get_size(*buffer);
    gst_clear_buffer(buffer);
    GST_ELEMENT_ERROR(d->element, STREAM, FAILED, ("Could not write a video frame."),
                      ("mapping a %" G_GSIZE_FORMAT "-byte buffer failed", size));
    return GST_FLOW_ERROR;
}

// Draws the frame into the working frame of a 4:2:0 output and, unless out is NULL,
// converts it into a new buffer.
static GstFlowReturn draw_converted(const VorbelFrameDrawing *d, guint32 host_word, guint trails,
                                    GstBuffer **out)
{
    gint stride_words = 0;
    guint32 *pixels = vorbel_yuv_output_prepare(d->yuv, trails, &stride_words);
    draw_pixels(d, host_word, pixels, GST_VIDEO_INFO_WIDTH(d->video_info),
                GST_VIDEO_INFO_HEIGHT(d->video_info), stride_words);
    if (out == NULL)
        return GST_FLOW_OK;
    GstBuffer *buffer = NULL;
    GstVideoFrame frame;
    const GstFlowReturn ret = map_output(d, &buffer, &frame);
    if (ret != GST_FLOW_OK)
        return ret;
    vorbel_yuv_output_convert(d->yuv, &frame, trails);
    gst_video_frame_unmap(&frame);
    *out = buffer;
    return GST_FLOW_OK;
}

// Draws the frame whose audio ends at the window's newest sample into a new buffer.
GstFlowReturn vorbel_frame_draw(const VorbelFrameDrawing *d, guint32 host_word, guint trails,
                                GstBuffer **out)
{
    if (d->yuv != NULL)
        return draw_converted(d, host_word, trails, out);
    GstBuffer *buffer = vorbel_clearer_take(d->clearer);
    const gboolean cleared = buffer != NULL;
    GstVideoFrame frame;
    const GstFlowReturn ret = map_output(d, &buffer, &frame);
    if (ret != GST_FLOW_OK)
        return ret;
    prepare_frame(d, &frame, trails, cleared);
    // A frame too large for the caches is cleared while the module draws the one before: it
    // reaches the module from memory either way. A smaller one is cleared right here, so that
    // it is in this core's cache when the module reads it (cleared on another core, 1080p
    // frames drew 10 to 20 % slower).
    if (trails == 0 && vorbel_core::FrameFillStreams(GST_VIDEO_INFO_SIZE(d->video_info)))
        vorbel_clearer_request(d->clearer, d->buffers, d->video_info);

    draw_pixels(d, host_word, (guint32 *)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0),
                GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) / 4);
    gst_video_frame_unmap(&frame);
    *out = buffer;
    return GST_FLOW_OK;
}

// Moves the animation on by the frame without pushing it. Cleared frames do not depend
// on the one before, so the module draws this one into a single scratch pixel: its scene moves
// on exactly as for a whole frame, at a small part of the cost. With trails the frame is drawn
// in full, since the next one is drawn from it (into the working frame of a 4:2:0 output,
// which needs no conversion for a frame not pushed).
GstFlowReturn vorbel_frame_pass_over(const VorbelFrameDrawing *d, guint32 host_word, guint trails)
{
    if (trails == 0) {
        guint32 scratch = 0;
        draw_pixels(d, host_word, &scratch, 1, 1, 1);
        return GST_FLOW_OK;
    }
    if (d->yuv != NULL)
        return draw_converted(d, host_word, trails, NULL);
    GstBuffer *buffer = NULL;
    const GstFlowReturn ret = vorbel_frame_draw(d, host_word, trails, &buffer);
    if (ret == GST_FLOW_OK) {
        gst_buffer_replace(d->previous_frame, buffer);
        gst_buffer_unref(buffer);
    }
    return ret;
}
