/* host/frame_convert_vector.h - the steps both vector versions of the I420 conversion share.
 *
 * The SSE2 steps and the frame loop, which frame_convert_sse2.cpp runs with them as they are
 * and frame_convert_avx2.cpp with two steps of its own (a segment's components and the black
 * test, 32 bytes a load): a STEPS type names those two. Only those two files include this.
 */
#ifndef VORBEL_HOST_FRAME_CONVERT_VECTOR_H
#define VORBEL_HOST_FRAME_CONVERT_VECTOR_H

#include <emmintrin.h>

#include "host/frame_convert_paths.h"
#include "host/frame_convert_rows.h"

// Each vector step converts this many pixels of both rows of a pair.
constexpr guint SEGMENT_PIXELS = 16;

// The weights of one conversion for pmaddwd, per component (Y, U, V). Seen as 16-bit lanes, a
// pixel is B | G << 8, R | x << 8: masked, the lanes hold B and R; shifted down, G and the
// unused byte, which gets weight 0.
struct Weights {
    __m128i br[3], gx[3];
    __m128i offset[3]; // 32-bit lanes
    gint16 black[3];   // the component of a black pixel
};

static Weights weights_of(const VorbelYuvCoefficients *co)
{
    const gint32 *rows[3] = {co->y, co->u, co->v};
    const gint32 offsets[3] = {co->y_offset, co->uv_offset, co->uv_offset};
    Weights w;
    for (int i = 0; i < 3; i++) {
        // Two 16-bit weights to a 32-bit lane, built unsigned: negative weights wrap.
        const guint32 b = (guint32)rows[i][2] & 0xFFFFu, r = (guint32)rows[i][0] & 0xFFFFu;
        w.br[i] = _mm_set1_epi32((gint32)(r << 16 | b));
        w.gx[i] = _mm_set1_epi32((gint32)((guint32)rows[i][1] & 0xFFFFu));
        w.offset[i] = _mm_set1_epi32(offsets[i]);
        w.black[i] = (gint16)component_of(0, rows[i], offsets[i]);
    }
    return w;
}

// Returns component i of four pixels in 32-bit lanes, not yet clamped. The arithmetic shift
// rounds down as the reference does; sums below 0 stay below 0 and are clamped later.
static inline __m128i components_of(__m128i br, __m128i gx, const Weights &w, int i)
{
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, w.br[i]), _mm_madd_epi16(gx, w.gx[i]));
    return _mm_srai_epi32(_mm_add_epi32(sum, w.offset[i]), COMPONENT_SHIFT);
}

// Returns eight components in 16-bit lanes, clamped to 0..255 (the pack saturates first).
static inline __m128i clamped_words(__m128i low, __m128i high)
{
    const __m128i words = _mm_packs_epi32(low, high);
    return _mm_min_epi16(_mm_max_epi16(words, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Converts one segment of a row: stores its luma at y and returns the U and V of its pixels in
// 16-bit lanes, columns 0-7 in [0], 8-15 in [1].
static inline void convert_segment_row(const guint8 *pixels, guint8 *y, const Weights &w,
                                       __m128i u[2], __m128i v[2])
{
    __m128i ys[4], us[4], vs[4];
    for (int i = 0; i < 4; i++) {
        const __m128i p = _mm_loadu_si128((const __m128i *)(pixels + 16 * i));
        const __m128i br = _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF));
        const __m128i gx = _mm_srli_epi16(p, 8);
        ys[i] = components_of(br, gx, w, 0);
        us[i] = components_of(br, gx, w, 1);
        vs[i] = components_of(br, gx, w, 2);
    }
    const __m128i luma =
        _mm_packus_epi16(_mm_packs_epi32(ys[0], ys[1]), _mm_packs_epi32(ys[2], ys[3]));
    _mm_storeu_si128((__m128i *)y, luma);
    u[0] = clamped_words(us[0], us[1]);
    u[1] = clamped_words(us[2], us[3]);
    v[0] = clamped_words(vs[0], vs[1]);
    v[1] = clamped_words(vs[2], vs[3]);
}

// Halves sixteen column means across into eight chroma samples (16-bit lanes). Co-sited, each
// weighs the odd column left of it, whose mean carry holds from the step before.
template <bool COSITED> static inline __m128i halve_across(__m128i m0, __m128i m1, gint16 *carry)
{
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const __m128i even = _mm_packs_epi32(_mm_and_si128(m0, low), _mm_and_si128(m1, low));
    const __m128i odd = _mm_packs_epi32(_mm_srli_epi32(m0, 16), _mm_srli_epi32(m1, 16));
    if (!COSITED)
        return _mm_avg_epu16(even, odd);
    const __m128i left = _mm_insert_epi16(_mm_slli_si128(odd, 2), *carry, 0);
    *carry = (gint16)_mm_extract_epi16(odd, 7);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, odd), _mm_slli_epi16(even, 1));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}

// Stores eight chroma samples held in 16-bit lanes.
static inline void store_chroma(guint8 *out, __m128i samples)
{
    _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(samples, samples));
}

// Returns whether every byte of a segment of both rows is 0.
static inline gboolean segment_is_black(const guint8 *row0, const guint8 *row1)
{
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 4; i++) {
        any = _mm_or_si128(any, _mm_loadu_si128((const __m128i *)(row0 + 16 * i)));
        any = _mm_or_si128(any, _mm_loadu_si128((const __m128i *)(row1 + 16 * i)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// Sets a segment of both rows to 0.
static inline void clear_segment(guint8 *row0, guint8 *row1)
{
    for (int i = 0; i < 4; i++) {
        _mm_storeu_si128((__m128i *)(row0 + 16 * i), _mm_setzero_si128());
        _mm_storeu_si128((__m128i *)(row1 + 16 * i), _mm_setzero_si128());
    }
}

// Fills the planes for pixels x..x+count-1 of both rows, all black: constants, but for the
// first co-sited chroma sample when the column left of them was lit.
template <bool COSITED>
static inline void store_black_run(const RowPair &rows, gsize x, gsize count, const Weights &w,
                                   gint16 carry[2])
{
    std::memset(rows.y0 + x, (guint8)w.black[0], count);
    if (rows.y1 != nullptr)
        std::memset(rows.y1 + x, (guint8)w.black[0], count);
    guint8 *chroma[2] = {rows.u + x / 2, rows.v + x / 2};
    for (int c = 0; c < 2; c++) {
        const gint16 black = w.black[c + 1];
        std::memset(chroma[c], (guint8)black, count / 2);
        if (COSITED && carry[c] != black) {
            chroma[c][0] = (guint8)((carry[c] + 3 * black + 2) >> 2);
            carry[c] = black;
        }
    }
}

// Stores the chroma of one segment from the U and V of its two rows' pixels.
template <bool COSITED>
static inline void store_segment_chroma(const RowPair &rows, gsize x, const __m128i u0[2],
                                        const __m128i v0[2], const __m128i u1[2],
                                        const __m128i v1[2], gint16 carry[2])
{
    // The rows' mean per column, rounded half up, as pavgw rounds.
    store_chroma(rows.u + x / 2, halve_across<COSITED>(_mm_avg_epu16(u0[0], u1[0]),
                                                       _mm_avg_epu16(u0[1], u1[1]), &carry[0]));
    store_chroma(rows.v + x / 2, halve_across<COSITED>(_mm_avg_epu16(v0[0], v1[0]),
                                                       _mm_avg_epu16(v0[1], v1[1]), &carry[1]));
}

// The SSE2 steps, as the frame loop takes them.
struct Sse2Steps {
    static inline void convert_segment_row(const guint8 *pixels, guint8 *y, const Weights &w,
                                           __m128i u[2], __m128i v[2])
    {
        ::convert_segment_row(pixels, y, w, u, v);
    }
    static inline gboolean segment_is_black(const guint8 *row0, const guint8 *row1)
    {
        return ::segment_is_black(row0, row1);
    }
};

// Returns how many black segments follow one another from segment s on.
template <typename STEPS>
static inline guint black_segments(const RowPair &rows, guint s, guint segments)
{
    guint n = 0;
    for (; s + n < segments; n++) {
        const gsize offset = (gsize)(s + n) * SEGMENT_PIXELS * PIXEL_BYTES;
        if (!STEPS::segment_is_black(rows.row0 + offset, rows.row1 + offset))
            break;
    }
    return n;
}

// Converts one lit segment of a pair of rows; an odd last row is its own pair.
template <bool COSITED, typename STEPS>
static inline void convert_segment(const RowPair &rows, gsize x, const Weights &w, gint16 carry[2])
{
    __m128i u0[2], v0[2], u1[2], v1[2];
    STEPS::convert_segment_row(rows.row0 + x * PIXEL_BYTES, rows.y0 + x, w, u0, v0);
    if (rows.y1 == nullptr) {
        store_segment_chroma<COSITED>(rows, x, u0, v0, u0, v0, carry);
        return;
    }
    STEPS::convert_segment_row(rows.row1 + x * PIXEL_BYTES, rows.y1 + x, w, u1, v1);
    store_segment_chroma<COSITED>(rows, x, u0, v0, u1, v1, carry);
}

// Converts a pair of rows: whole segments with vectors, skipping the arithmetic of black ones,
// and the columns after the last whole segment plainly. Those go first, while the pixels left
// of them that co-sited chroma reads are still there; clearing comes last.
template <bool COSITED, typename STEPS>
static inline void convert_pair(const RowPair &rows, guint width, const VorbelYuvCoefficients *co,
                                const Weights &w, gboolean clear)
{
    const guint segments = width / SEGMENT_PIXELS;
    const guint tail = segments * SEGMENT_PIXELS;
    convert_columns_c(rows, tail, width, co);
    // Without columns after the segments, the row's last co-sited sample is a segment's and
    // leaves out the column right of it: it is taken plainly, before its pixels are cleared.
    const gboolean fix_last = COSITED && segments > 0 && tail == width;
    const guint last = (width + 1) / 2 - 1;
    guint8 last_u = 0, last_v = 0;
    if (fix_last) {
        last_u = chroma_sample(rows.row0, rows.row1, width, last, co->u, co->uv_offset, TRUE);
        last_v = chroma_sample(rows.row0, rows.row1, width, last, co->v, co->uv_offset, TRUE);
    }
    // Left of column 0 the 1:2:1 filter sees column 0 again, which makes it 3:1.
    gint16 carry[2] = {(gint16)column_mean(rows.row0, rows.row1, 0, co->u, co->uv_offset),
                       (gint16)column_mean(rows.row0, rows.row1, 0, co->v, co->uv_offset)};
    for (guint s = 0; s < segments;) {
        const gsize x = (gsize)s * SEGMENT_PIXELS;
        const guint black = black_segments<STEPS>(rows, s, segments);
        if (black > 0) {
            store_black_run<COSITED>(rows, x, (gsize)black * SEGMENT_PIXELS, w, carry);
            s += black;
            continue;
        }
        convert_segment<COSITED, STEPS>(rows, x, w, carry);
        if (clear)
            clear_segment(rows.row0 + x * PIXEL_BYTES, rows.row1 + x * PIXEL_BYTES);
        s++;
    }
    if (fix_last) {
        rows.u[last] = last_u;
        rows.v[last] = last_v;
    }
    if (clear)
        clear_columns(rows, tail, width);
}

// Converts every pair of rows with the vector steps of STEPS.
template <typename STEPS>
static inline void convert_frame(guint8 *frame, gsize stride, guint width, guint height,
                                 const VorbelI420Planes *planes, const VorbelYuvCoefficients *co,
                                 gboolean clear)
{
    if (width == 0 || height == 0)
        return;
    const Weights w = weights_of(co);
    const gboolean cosited = (co->chroma_site & GST_VIDEO_CHROMA_SITE_H_COSITED) != 0;
    for (guint pair = 0; pair < (height + 1) / 2; pair++) {
        const RowPair rows = row_pair_at(frame, stride, height, planes, pair);
        if (cosited)
            convert_pair<true, STEPS>(rows, width, co, w, clear);
        else
            convert_pair<false, STEPS>(rows, width, co, w, clear);
    }
}

#endif /* VORBEL_HOST_FRAME_CONVERT_VECTOR_H */
