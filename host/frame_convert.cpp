// host/frame_convert.cpp - the element's 32-bit frames as I420, converted as GStreamer does.
// Each pixel gives Y, U and V, each a weighted sum of R, G, B in 1/256 steps, rounded down and
// clamped to a byte. Chroma is then halved both ways: the U (and V) of a pair of rows are
// averaged column by column, rounding half up, and those column means are halved across, by
// the mean of each pair or, horizontally co-sited, by the 1:2:1 filter (3:1 at the left edge,
// 1:3 on the last sample). An odd last row or column stands alone. This is the arithmetic of
// GStreamer's converter for 8-bit formats, found by comparing frames.
#include "host/frame_convert.h"

#include <cmath>
#include <cstring>

// Coefficients and offsets are in 1/256 steps.
constexpr gint32 COMPONENT_SHIFT = 8;
constexpr gdouble COMPONENT_ONE = 256.0;
constexpr gint32 COMPONENT_MAX_SUM = 0xFFFF; // the largest sum that still gives 255
constexpr gsize PIXEL_BYTES = 4;

gboolean vorbel_yuv_coefficients(const GstVideoColorimetry *colorimetry,
                                 VorbelYuvCoefficients *coefficients)
{
    gdouble kr = 0.0, kb = 0.0;
    if (!gst_video_color_matrix_get_Kr_Kb(colorimetry->matrix, &kr, &kb))
        return FALSE;
    // The range's offset and span of each component, as GStreamer's converter takes them.
    gint offset[GST_VIDEO_MAX_COMPONENTS], scale[GST_VIDEO_MAX_COMPONENTS];
    gst_video_color_range_offsets(colorimetry->range,
                                  gst_video_format_get_info(GST_VIDEO_FORMAT_I420), offset, scale);
    const gdouble kg = 1.0 - kr - kb;
    const gdouble y_rows[3] = {kr, kg, kb};
    const gdouble u_rows[3] = {-kr / (2.0 * (1.0 - kb)), -kg / (2.0 * (1.0 - kb)), 0.5};
    const gdouble v_rows[3] = {0.5, -kg / (2.0 * (1.0 - kr)), -kb / (2.0 * (1.0 - kr))};
    // R, G and B run over 0..255; their weights are rounded to the nearest 1/256.
    for (int i = 0; i < 3; i++) {
        coefficients->y[i] = (gint32)std::lrint(y_rows[i] * scale[0] / 255.0 * COMPONENT_ONE);
        coefficients->u[i] = (gint32)std::lrint(u_rows[i] * scale[1] / 255.0 * COMPONENT_ONE);
        coefficients->v[i] = (gint32)std::lrint(v_rows[i] * scale[2] / 255.0 * COMPONENT_ONE);
    }
    coefficients->y_offset = (gint32)(offset[0] * COMPONENT_ONE);
    coefficients->uv_offset = (gint32)(offset[1] * COMPONENT_ONE);
    coefficients->chroma_site = GST_VIDEO_CHROMA_SITE_UNKNOWN;
    return TRUE;
}

// Returns the pixel in column x of a row (a native 0x00RRGGBB word; the top byte is ignored).
static inline guint32 pixel_at(const guint8 *row, guint x)
{
    guint32 pixel;
    std::memcpy(&pixel, row + (gsize)x * PIXEL_BYTES, sizeof pixel);
    return pixel;
}

// Returns one component of a pixel: clamped before the shift, so no negative is shifted.
static inline gint32 component_of(guint32 pixel, const gint32 c[3], gint32 offset)
{
    const gint32 r = (gint32)((pixel >> 16) & 0xFF);
    const gint32 g = (gint32)((pixel >> 8) & 0xFF);
    const gint32 b = (gint32)(pixel & 0xFF);
    const gint32 sum = c[0] * r + c[1] * g + c[2] * b + offset;
    return CLAMP(sum, 0, COMPONENT_MAX_SUM) >> COMPONENT_SHIFT;
}

// Returns the mean of a chroma component over column x of two rows, rounded half up; with an
// odd height the last row is passed twice.
static inline gint32 column_mean(const guint8 *row0, const guint8 *row1, guint x, const gint32 c[3],
                                 gint32 offset)
{
    return (component_of(pixel_at(row0, x), c, offset) +
            component_of(pixel_at(row1, x), c, offset) + 1) >>
           1;
}

// Returns chroma sample k of a pair of rows from the column means around column 2k.
static guint8 chroma_sample(const guint8 *row0, const guint8 *row1, guint width, guint k,
                            const gint32 c[3], gint32 offset, gboolean cosited)
{
    const guint x = 2 * k;
    const gint32 here = column_mean(row0, row1, x, c, offset);
    const gint32 right = x + 1 < width ? column_mean(row0, row1, x + 1, c, offset) : here;
    if (!cosited)
        return (guint8)((here + right + 1) >> 1);
    if (width == 1)
        return (guint8)here;
    if (k == 0)
        return (guint8)((3 * here + right + 2) >> 2);
    const gint32 left = column_mean(row0, row1, x - 1, c, offset);
    // The last sample of a row leaves out the column right of it, even when there is one.
    if (x + 2 >= width)
        return (guint8)((left + 3 * here + 2) >> 2);
    return (guint8)((left + 2 * here + right + 2) >> 2);
}

// Converts the luma of one row.
static void convert_luma_row_c(const guint8 *row, guint width, guint8 *out,
                               const VorbelYuvCoefficients *co)
{
    for (guint x = 0; x < width; x++)
        out[x] = (guint8)component_of(pixel_at(row, x), co->y, co->y_offset);
}

// Converts the chroma of a pair of rows (row1 == row0 for an odd last row).
static void convert_chroma_row_c(const guint8 *row0, const guint8 *row1, guint width, guint8 *u,
                                 guint8 *v, const VorbelYuvCoefficients *co)
{
    const gboolean cosited = (co->chroma_site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0;
    for (guint k = 0; k < (width + 1) / 2; k++) {
        u[k] = chroma_sample(row0, row1, width, k, co->u, co->uv_offset, cosited);
        v[k] = chroma_sample(row0, row1, width, k, co->v, co->uv_offset, cosited);
    }
}

void vorbel_frame_to_i420_c(guint8 *frame, gsize stride, guint width, guint height,
                            const VorbelI420Planes *planes,
                            const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    for (guint pair = 0; pair < (height + 1) / 2; pair++) {
        const guint y0 = 2 * pair, y1 = MIN(y0 + 1, height - 1);
        guint8 *row0 = frame + y0 * stride, *row1 = frame + y1 * stride;
        convert_luma_row_c(row0, width, planes->y + y0 * planes->y_stride, coefficients);
        if (y1 != y0)
            convert_luma_row_c(row1, width, planes->y + y1 * planes->y_stride, coefficients);
        convert_chroma_row_c(row0, row1, width, planes->u + pair * planes->u_stride,
                             planes->v + pair * planes->v_stride, coefficients);
        if (clear) {
            std::memset(row0, 0, width * PIXEL_BYTES);
            std::memset(row1, 0, width * PIXEL_BYTES);
        }
    }
}

void vorbel_frame_to_i420(guint8 *frame, gsize stride, guint width, guint height,
                          const VorbelI420Planes *planes, const VorbelYuvCoefficients *coefficients,
                          gboolean clear)
{
    vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
}
