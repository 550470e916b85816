/* host/frame_drawing.cpp - prepares, draws, passes over and converts the element's frames.
 *
 * Called by the element (host/gstvorbel.cpp) from its streaming thread with pointers into its
 * own state; keeps none of its own. Each frame is one core frame step (core/frame_step.h: black
 * or trails, then the module through its copy), its record from core/audio_analysis.h over the
 * window. The previous frame kept for trails is written here only.
 */
#include "host/frame_drawing.h"

#include "core/frame_fill.h"
#include "core/frame_step.h"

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

// Draws the frame's step from the analysis window.
static void draw_step(const VorbelFrameDrawing *d, guint32 host_word,
                      const vorbel_core::FrameStep &step)
{
    VisData data;
    analyse_window(d, host_word, &data);
    vorbel_core::DrawFrameStep(step, vorbel_core::vorbel_module_frame_render(d->module), &data);
}

// Returns the step that draws into pixels of the output's size, rows pitch words apart.
static vorbel_core::FrameStep frame_step(const VorbelFrameDrawing *d, guint32 *pixels, gint pitch,
                                         guint trails)
{
    vorbel_core::FrameStep step;
    step.pixels = pixels;
    step.width = GST_VIDEO_INFO_WIDTH(d->video_info);
    step.height = GST_VIDEO_INFO_HEIGHT(d->video_info);
    step.pitch = pitch;
    step.trails = (gint32)trails;
    return step;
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

// Draws the frame into the working frame of a 4:2:0 output, which trails fade in place, and,
// unless out is NULL, converts it into a new buffer.
static GstFlowReturn draw_converted(const VorbelFrameDrawing *d, guint32 host_word, guint trails,
                                    GstBuffer **out)
{
    gint stride_words = 0;
    gboolean black = FALSE;
    guint32 *pixels = vorbel_yuv_output_take(d->yuv, &stride_words, &black);
    vorbel_core::FrameStep step = frame_step(d, pixels, stride_words, trails);
    // A black frame needs no clear, and faded it stays black.
    step.cleared = black;
    step.previous = black ? NULL : pixels;
    step.previous_pitch = stride_words;
    draw_step(d, host_word, step);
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

// Draws the frame into a mapped output frame, from the previous frame when trails are on and
// one is kept.
static void draw_into(const VorbelFrameDrawing *d, guint32 host_word, guint trails,
                      GstVideoFrame *frame, gboolean cleared)
{
    vorbel_core::FrameStep step = frame_step(d, (guint32 *)GST_VIDEO_FRAME_PLANE_DATA(frame, 0),
                                             GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0) / 4, trails);
    step.width = GST_VIDEO_FRAME_WIDTH(frame);
    step.height = GST_VIDEO_FRAME_HEIGHT(frame);
    step.cleared = cleared;
    GstVideoFrame previous;
    const gboolean have_previous =
        trails != 0 && *d->previous_frame != NULL &&
        gst_video_frame_map(&previous, d->video_info, *d->previous_frame, GST_MAP_READ);
    if (have_previous) {
        step.previous = (const guint32 *)GST_VIDEO_FRAME_PLANE_DATA(&previous, 0);
        step.previous_pitch = GST_VIDEO_FRAME_PLANE_STRIDE(&previous, 0) / 4;
    }
    // A frame too large for the caches is cleared while the module draws the one before: it
    // reaches the module from memory either way. A smaller one is cleared right here, so that
    // it is in this core's cache when the module reads it (cleared on another core, 1080p
    // frames drew 10 to 20 % slower).
    if (trails == 0 && vorbel_core::FrameFillStreams(GST_VIDEO_INFO_SIZE(d->video_info)))
        vorbel_clearer_request(d->clearer, d->buffers, d->video_info);
    draw_step(d, host_word, step);
    if (have_previous)
        gst_video_frame_unmap(&previous);
}

// Draws the frame whose audio ends at the window's newest sample into a new buffer, and keeps
// it as the previous frame when trails are on (a 4:2:0 output keeps its own working frame).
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
    draw_into(d, host_word, trails, &frame, cleared);
    gst_video_frame_unmap(&frame);
    // Only trails read the previous frame; without them it would hold a frame buffer for nothing.
    gst_buffer_replace(d->previous_frame, trails != 0 ? buffer : NULL);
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
        vorbel_core::FrameStep step;
        step.pixels = &scratch;
        step.width = step.height = step.pitch = 1;
        draw_step(d, host_word, step);
        return GST_FLOW_OK;
    }
    if (d->yuv != NULL)
        return draw_converted(d, host_word, trails, NULL);
    GstBuffer *buffer = NULL;
    const GstFlowReturn ret = vorbel_frame_draw(d, host_word, trails, &buffer);
    if (ret == GST_FLOW_OK)
        gst_buffer_unref(buffer);
    return ret;
}
