// host/frame_convert.cpp - the element's 32-bit frames as I420, converted as GStreamer does.
// Each pixel gives Y, U and V, each a weighted sum of R, G, B in 1/256 steps, rounded down and
// clamped to a byte. Chroma is then halved both ways: the U (and V) of a pair of rows are
// averaged column by column, rounding half up, and those column means are halved across, by
// the mean of each pair or, horizontally co-sited, by the 1:2:1 filter (3:1 at the left edge,
// 1:3 on the last sample). An odd last row or column stands alone. This is the arithmetic of
// GStreamer's converter for 8-bit formats, found by comparing frames.
// The vector versions (frame_convert_sse2.cpp, frame_convert_avx2.cpp) take 16 pixels of both rows
// of a pair at a time. Black blocks, most of a frame, are found first and their planes filled with
// constants; their pixels are 0 already, so clearing touches only the lit blocks, right after they
// are read, while in the cache (plain stores: clearing in the conversion cost 0.05 ms of a 1080p
// frame and 0.4 ms of a 4K one here, a separate clearing pass 0.7 ms and 2.4 ms).
#include "host/frame_convert.h"
#include "host/frame_convert_paths.h"
#include "host/frame_convert_rows.h"

#include <cmath>

constexpr gdouble COMPONENT_ONE = 256.0; // a coefficient of 1.0, in 1/256 steps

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

void vorbel_frame_to_i420_c(guint8 *frame, gsize stride, guint width, guint height,
                            const VorbelI420Planes *planes,
                            const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    for (guint pair = 0; pair < (height + 1) / 2; pair++) {
        const RowPair rows = row_pair_at(frame, stride, height, planes, pair);
        convert_columns_c(rows, 0, width, coefficients);
        if (clear)
            clear_columns(rows, 0, width);
    }
}

gboolean vorbel_frame_convert_weights_fit(const VorbelYuvCoefficients *co)
{
    const gint32 *rows[3] = {co->y, co->u, co->v};
    for (const gint32 *row : rows)
        for (int i = 0; i < 3; i++)
            if (row[i] < G_MININT16 || row[i] > G_MAXINT16)
                return FALSE;
    return TRUE;
}

gboolean vorbel_frame_convert_runs_avx2(void)
{
#if VORBEL_FRAME_CONVERT_AVX2
    // The compiler's CPU query: cpuid, and whether the system saves the 32-byte registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return FALSE;
#endif
}

VorbelFrameConvert vorbel_frame_convert_choose(const VorbelYuvCoefficients *coefficients)
{
#if VORBEL_FRAME_CONVERT_SSE2
    if (vorbel_frame_convert_weights_fit(coefficients))
        return vorbel_frame_convert_runs_avx2() ? vorbel_frame_to_i420_avx2
                                                : vorbel_frame_to_i420_sse2;
#else
    (void)coefficients;
#endif
    return vorbel_frame_to_i420_c;
}
