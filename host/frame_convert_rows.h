/* host/frame_convert_rows.h - the per-pixel steps of the I420 conversion, for its versions.
 *
 * The plain version (frame_convert.cpp) is made of these; the vector versions
 * (frame_convert_sse2.cpp, frame_convert_avx2.cpp) take the columns after their last whole
 * segment and the edge samples with them, so that every version rounds as the plain one does.
 * Only the conversion's own files include this.
 */
#ifndef VORBEL_HOST_FRAME_CONVERT_ROWS_H
#define VORBEL_HOST_FRAME_CONVERT_ROWS_H

#include <cstring>

#include "host/frame_convert.h"

// Coefficients and offsets are in 1/256 steps.
constexpr gint32 COMPONENT_SHIFT = 8;
constexpr gint32 COMPONENT_MAX_SUM = 0xFFFF; // the largest sum that still gives 255
constexpr gsize PIXEL_BYTES = 4;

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
// odd height the last row is passed twice. Components are 0..255, so the shifts here and in
// chroma_sample divide without a sign to round.
static inline gint32 column_mean(const guint8 *row0, const guint8 *row1, guint x, const gint32 c[3],
                                 gint32 offset)
{
    return (component_of(pixel_at(row0, x), c, offset) +
            component_of(pixel_at(row1, x), c, offset) + 1) >>
           1;
}

// Returns chroma sample k of a pair of rows from the column means around column 2k.
static inline guint8 chroma_sample(const guint8 *row0, const guint8 *row1, guint width, guint k,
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

// Converts the luma of columns from..width-1 of one row.
static inline void convert_luma_row_c(const guint8 *row, guint from, guint width, guint8 *out,
                                      const VorbelYuvCoefficients *co)
{
    for (guint x = from; x < width; x++)
        out[x] = (guint8)component_of(pixel_at(row, x), co->y, co->y_offset);
}

// Converts the chroma of a pair of rows (row1 == row0 for an odd last row) from column from
// (even) on.
static inline void convert_chroma_row_c(const guint8 *row0, const guint8 *row1, guint from,
                                        guint width, guint8 *u, guint8 *v,
                                        const VorbelYuvCoefficients *co)
{
    const gboolean cosited = (co->chroma_site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0;
    for (guint k = from / 2; k < (width + 1) / 2; k++) {
        u[k] = chroma_sample(row0, row1, width, k, co->u, co->uv_offset, cosited);
        v[k] = chroma_sample(row0, row1, width, k, co->v, co->uv_offset, cosited);
    }
}

// Where one pair of rows goes: row1 is row0 again for an odd last row, which has no y1.
struct RowPair {
    guint8 *row0, *row1;
    guint8 *y0, *y1, *u, *v;
};

// Returns the frame rows of pair number `pair` and the plane rows they fill.
static inline RowPair row_pair_at(guint8 *frame, gsize stride, guint height,
                                  const VorbelI420Planes *planes, guint pair)
{
    const guint y0 = 2 * pair, y1 = MIN(y0 + 1, height - 1);
    RowPair rows;
    rows.row0 = frame + y0 * stride;
    rows.row1 = frame + y1 * stride;
    rows.y0 = planes->y + y0 * planes->y_stride;
    rows.y1 = y1 != y0 ? planes->y + y1 * planes->y_stride : nullptr;
    rows.u = planes->u + pair * planes->u_stride;
    rows.v = planes->v + pair * planes->v_stride;
    return rows;
}

// Converts columns from..width-1 of a pair of rows (from even), one pixel at a time.
static inline void convert_columns_c(const RowPair &rows, guint from, guint width,
                                     const VorbelYuvCoefficients *co)
{
    convert_luma_row_c(rows.row0, from, width, rows.y0, co);
    if (rows.y1 != nullptr)
        convert_luma_row_c(rows.row1, from, width, rows.y1, co);
    convert_chroma_row_c(rows.row0, rows.row1, from, width, rows.u, rows.v, co);
}

// Sets columns from..width-1 of both rows to 0.
static inline void clear_columns(const RowPair &rows, guint from, guint width)
{
    const gsize bytes = (gsize)(width - from) * PIXEL_BYTES;
    std::memset(rows.row0 + (gsize)from * PIXEL_BYTES, 0, bytes);
    std::memset(rows.row1 + (gsize)from * PIXEL_BYTES, 0, bytes);
}

#endif /* VORBEL_HOST_FRAME_CONVERT_ROWS_H */
