// host/yuv_output.cpp - the element's own working frame for 4:2:0 output, and its conversion.
#include "host/yuv_output.h"

#include "core/frame_fill.h"
#include "host/frame_convert.h"

// Rows start on cache lines, so the module's and the converter's rows never share one.
constexpr gsize ROW_ALIGNMENT = 64;

// black may be TRUE only while the pixels really are all 0: reset skips its clearing on the
// strength of it, and take passes it on to the frame step.
struct _VorbelYuvOutput {
    guint8 *pixels;
    gsize stride; // bytes
    guint width, height;
    gboolean black; // every pixel is 0
    VorbelYuvCoefficients coefficients;
    VorbelFrameConvert convert; // the fastest conversion for them, chosen with the caps
};

gboolean vorbel_yuv_output_handles(const GstVideoInfo *info)
{
    return GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_I420;
}

// The colour matrix is checked before anything is allocated, so the NULL return leaves nothing to
// free.
VorbelYuvOutput *vorbel_yuv_output_new(const GstVideoInfo *info)
{
    VorbelYuvCoefficients coefficients;
    if (!vorbel_yuv_coefficients(&GST_VIDEO_INFO_COLORIMETRY(info), &coefficients))
        return NULL;
    // Set before the struct is copied into output and handed to the chooser, so both see the
    // chroma position.
    coefficients.chroma_site = GST_VIDEO_INFO_CHROMA_SITE(info);
    VorbelYuvOutput *output = g_new0(VorbelYuvOutput, 1);
    output->width = (guint)GST_VIDEO_INFO_WIDTH(info);
    output->height = (guint)GST_VIDEO_INFO_HEIGHT(info);
    // Rounds the row's bytes up to a multiple of 64: width 100 gives 400 bytes and a stride of
    // 448, width 1920 stays at 7680. The stride thus always divides by 4, as take needs.
    output->stride = ((gsize)output->width * 4 + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
    // The memory comes zeroed, which makes black true from the start; it must go back through
    // g_aligned_free, not g_free.
    output->pixels = (guint8 *)g_aligned_alloc0(output->height, output->stride, ROW_ALIGNMENT);
    output->black = TRUE;
    output->coefficients = coefficients;
    output->convert = vorbel_frame_convert_choose(&coefficients);
    return output;
}

void vorbel_yuv_output_free(VorbelYuvOutput *output)
{
    if (output == NULL)
        return;
    g_aligned_free(output->pixels);
    g_free(output);
}

void vorbel_yuv_output_reset(VorbelYuvOutput *output)
{
    if (output->black)
        return;
    vorbel_core::ClearFrame(output->pixels, output->stride, (gsize)output->width * 4,
                            output->height);
    output->black = TRUE;
}

// The flag is handed over once: a second take before a convert or reset reports FALSE.
guint32 *vorbel_yuv_output_take(VorbelYuvOutput *output, gint *stride_words, gboolean *black)
{
    *black = output->black;
    // The module is about to draw: assume it lights something.
    output->black = FALSE;
    *stride_words = (gint)(output->stride / 4);
    return (guint32 *)output->pixels;
}

void vorbel_yuv_output_convert(VorbelYuvOutput *output, GstVideoFrame *frame, guint trails)
{
    VorbelI420Planes planes;
    planes.y = (guint8 *)GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
    planes.u = (guint8 *)GST_VIDEO_FRAME_PLANE_DATA(frame, 1);
    planes.v = (guint8 *)GST_VIDEO_FRAME_PLANE_DATA(frame, 2);
    planes.y_stride = (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    planes.u_stride = (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1);
    planes.v_stride = (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 2);
    // Trails need the drawn picture kept for the next fade, so only a strength of 0 lets the
    // conversion clear it.
    const gboolean clear = trails == 0;
    output->convert(output->pixels, output->stride, output->width, output->height, &planes,
                    &output->coefficients, clear);
    output->black = clear;
}
