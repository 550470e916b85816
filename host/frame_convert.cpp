// host/frame_convert.cpp - the element's 32-bit frames as I420, converted as GStreamer does.
// Each pixel gives Y, U and V, each a weighted sum of R, G, B in 1/256 steps, rounded down and
// clamped to a byte. Chroma is then halved both ways: the U (and V) of a pair of rows are
// averaged column by column, rounding half up, and those column means are halved across, by
// the mean of each pair or, horizontally co-sited, by the 1:2:1 filter (3:1 at the left edge,
// 1:3 on the last sample). An odd last row or column stands alone. This is the arithmetic of
// GStreamer's converter for 8-bit formats, found by comparing frames.
// The vector versions take 16 pixels of both rows of a pair at a time. Black blocks, most of a
// frame, are found first and their planes filled with constants; their pixels are 0 already,
// so clearing touches only the lit blocks, right after they are read, while in the cache
// (plain stores: clearing in the conversion cost 0.05 ms of a 1080p frame and 0.4 ms of a 4K
// one here, a separate clearing pass 0.7 ms and 2.4 ms).
#include "host/frame_convert.h"
#include "host/frame_convert_paths.h"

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

// Converts the luma of columns from..width-1 of one row.
static void convert_luma_row_c(const guint8 *row, guint from, guint width, guint8 *out,
                               const VorbelYuvCoefficients *co)
{
    for (guint x = from; x < width; x++)
        out[x] = (guint8)component_of(pixel_at(row, x), co->y, co->y_offset);
}

// Converts the chroma of a pair of rows (row1 == row0 for an odd last row) from column from
// (even) on.
static void convert_chroma_row_c(const guint8 *row0, const guint8 *row1, guint from, guint width,
                                 guint8 *u, guint8 *v, const VorbelYuvCoefficients *co)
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
static RowPair row_pair_at(guint8 *frame, gsize stride, guint height,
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
static void convert_columns_c(const RowPair &rows, guint from, guint width,
                              const VorbelYuvCoefficients *co)
{
    convert_luma_row_c(rows.row0, from, width, rows.y0, co);
    if (rows.y1 != nullptr)
        convert_luma_row_c(rows.row1, from, width, rows.y1, co);
    convert_chroma_row_c(rows.row0, rows.row1, from, width, rows.u, rows.v, co);
}

// Sets columns from..width-1 of both rows to 0.
static void clear_columns(const RowPair &rows, guint from, guint width)
{
    const gsize bytes = (gsize)(width - from) * PIXEL_BYTES;
    std::memset(rows.row0 + (gsize)from * PIXEL_BYTES, 0, bytes);
    std::memset(rows.row1 + (gsize)from * PIXEL_BYTES, 0, bytes);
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

#if defined(__SSE2__)
#include <emmintrin.h>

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

// Returns whether the vector steps can take these coefficients: weights that fit 16 bits.
static gboolean weights_fit(const VorbelYuvCoefficients *co)
{
    const gint32 *rows[3] = {co->y, co->u, co->v};
    for (const gint32 *row : rows)
        for (int i = 0; i < 3; i++)
            if (row[i] < G_MININT16 || row[i] > G_MAXINT16)
                return FALSE;
    return TRUE;
}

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

#if defined(__GNUC__)
#include <immintrin.h>
#define VORBEL_AVX2_BUILT 1
#define VORBEL_TARGET_AVX2 __attribute__((target("avx2")))

// Returns eight pixels' component i in 32-bit lanes, as components_of does for four.
VORBEL_TARGET_AVX2 static inline __m256i components_of_avx2(__m256i br, __m256i gx,
                                                            const Weights &w, int i)
{
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_broadcastsi128_si256(w.br[i])),
                         _mm256_madd_epi16(gx, _mm256_broadcastsi128_si256(w.gx[i])));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_broadcastsi128_si256(w.offset[i])),
                             COMPONENT_SHIFT);
}

// Returns sixteen pixels' components in 16-bit lanes, in column order. The pack works within
// each 128-bit half, which leaves the quarters in the order 0, 2, 1, 3.
VORBEL_TARGET_AVX2 static inline __m256i words_avx2(__m256i low, __m256i high)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

// Converts one segment of a row as convert_segment_row does, eight pixels a register.
VORBEL_TARGET_AVX2 static inline void convert_segment_row_avx2(const guint8 *pixels, guint8 *y,
                                                               const Weights &w, __m128i u[2],
                                                               __m128i v[2])
{
    __m256i ys[2], us[2], vs[2];
    for (int i = 0; i < 2; i++) {
        const __m256i p = _mm256_loadu_si256((const __m256i *)(pixels + 32 * i));
        const __m256i br = _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF));
        const __m256i gx = _mm256_srli_epi16(p, 8);
        ys[i] = components_of_avx2(br, gx, w, 0);
        us[i] = components_of_avx2(br, gx, w, 1);
        vs[i] = components_of_avx2(br, gx, w, 2);
    }
    const __m256i luma = words_avx2(ys[0], ys[1]);
    _mm_storeu_si128((__m128i *)y, _mm_packus_epi16(_mm256_castsi256_si128(luma),
                                                    _mm256_extracti128_si256(luma, 1)));
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    const __m256i uw = _mm256_min_epi16(_mm256_max_epi16(words_avx2(us[0], us[1]), zero), top);
    const __m256i vw = _mm256_min_epi16(_mm256_max_epi16(words_avx2(vs[0], vs[1]), zero), top);
    u[0] = _mm256_castsi256_si128(uw);
    u[1] = _mm256_extracti128_si256(uw, 1);
    v[0] = _mm256_castsi256_si128(vw);
    v[1] = _mm256_extracti128_si256(vw, 1);
}

// Returns whether every byte of a segment of both rows is 0, 32 bytes a load.
VORBEL_TARGET_AVX2 static inline gboolean segment_is_black_avx2(const guint8 *row0,
                                                                const guint8 *row1)
{
    const __m256i *a = (const __m256i *)row0, *b = (const __m256i *)row1;
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(a + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(b), _mm256_loadu_si256(b + 1)));
    return _mm256_testz_si256(any, any);
}

// Returns whether the CPU runs the AVX2 steps.
static gboolean cpu_runs_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#else
#define VORBEL_AVX2_BUILT 0
#endif

// The vector steps a conversion takes.
enum class SegmentPath { SSE2, AVX2 };

// Converts one segment of a row with the steps of path.
template <SegmentPath PATH>
static inline void convert_segment_row_on(const guint8 *pixels, guint8 *y, const Weights &w,
                                          __m128i u[2], __m128i v[2])
{
#if VORBEL_AVX2_BUILT
    if constexpr (PATH == SegmentPath::AVX2) {
        convert_segment_row_avx2(pixels, y, w, u, v);
        return;
    }
#endif
    convert_segment_row(pixels, y, w, u, v);
}

// Returns whether every byte of a segment of both rows is 0, with the steps of path.
template <SegmentPath PATH>
static inline gboolean segment_is_black_on(const guint8 *row0, const guint8 *row1)
{
#if VORBEL_AVX2_BUILT
    if constexpr (PATH == SegmentPath::AVX2)
        return segment_is_black_avx2(row0, row1);
#endif
    return segment_is_black(row0, row1);
}

// Returns how many black segments follow one another from segment s on.
template <SegmentPath PATH>
static inline guint black_segments(const RowPair &rows, guint s, guint segments)
{
    guint n = 0;
    for (; s + n < segments; n++) {
        const gsize offset = (gsize)(s + n) * SEGMENT_PIXELS * PIXEL_BYTES;
        if (!segment_is_black_on<PATH>(rows.row0 + offset, rows.row1 + offset))
            break;
    }
    return n;
}

// Converts one lit segment of a pair of rows; an odd last row is its own pair.
template <bool COSITED, SegmentPath PATH>
static inline void convert_segment(const RowPair &rows, gsize x, const Weights &w, gint16 carry[2])
{
    __m128i u0[2], v0[2], u1[2], v1[2];
    convert_segment_row_on<PATH>(rows.row0 + x * PIXEL_BYTES, rows.y0 + x, w, u0, v0);
    if (rows.y1 == nullptr) {
        store_segment_chroma<COSITED>(rows, x, u0, v0, u0, v0, carry);
        return;
    }
    convert_segment_row_on<PATH>(rows.row1 + x * PIXEL_BYTES, rows.y1 + x, w, u1, v1);
    store_segment_chroma<COSITED>(rows, x, u0, v0, u1, v1, carry);
}

// Converts a pair of rows: whole segments with vectors, skipping the arithmetic of black ones,
// and the columns after the last whole segment plainly. Those go first, while the pixels left
// of them that co-sited chroma reads are still there; clearing comes last.
template <bool COSITED, SegmentPath PATH>
static void convert_pair(const RowPair &rows, guint width, const VorbelYuvCoefficients *co,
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
        const guint black = black_segments<PATH>(rows, s, segments);
        if (black > 0) {
            store_black_run<COSITED>(rows, x, (gsize)black * SEGMENT_PIXELS, w, carry);
            s += black;
            continue;
        }
        convert_segment<COSITED, PATH>(rows, x, w, carry);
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

// Converts every pair of rows with the vector steps of path.
template <SegmentPath PATH>
static void convert_frame(guint8 *frame, gsize stride, guint width, guint height,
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
            convert_pair<true, PATH>(rows, width, co, w, clear);
        else
            convert_pair<false, PATH>(rows, width, co, w, clear);
    }
}

#if VORBEL_AVX2_BUILT
// The AVX2 conversion as one function, everything in it inlined, so that the compiler sees the
// whole loop with AVX2 at hand (the steps shared with SSE2 are plain functions otherwise).
VORBEL_TARGET_AVX2 __attribute__((flatten)) static void
convert_frame_avx2(guint8 *frame, gsize stride, guint width, guint height,
                   const VorbelI420Planes *planes, const VorbelYuvCoefficients *co, gboolean clear)
{
    convert_frame<SegmentPath::AVX2>(frame, stride, width, height, planes, co, clear);
}
#else
static void convert_frame_avx2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes, const VorbelYuvCoefficients *co,
                               gboolean clear)
{
    convert_frame<SegmentPath::SSE2>(frame, stride, width, height, planes, co, clear);
}
#endif

gboolean vorbel_frame_convert_runs_avx2(void)
{
#if VORBEL_AVX2_BUILT
    static const gboolean runs = cpu_runs_avx2();
    return runs;
#else
    return FALSE;
#endif
}

void vorbel_frame_to_i420_sse2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    if (!weights_fit(coefficients)) {
        vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
        return;
    }
    convert_frame<SegmentPath::SSE2>(frame, stride, width, height, planes, coefficients, clear);
}

void vorbel_frame_to_i420_avx2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    if (!weights_fit(coefficients)) {
        vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
        return;
    }
    convert_frame_avx2(frame, stride, width, height, planes, coefficients, clear);
}

void vorbel_frame_to_i420(guint8 *frame, gsize stride, guint width, guint height,
                          const VorbelI420Planes *planes, const VorbelYuvCoefficients *coefficients,
                          gboolean clear)
{
    if (vorbel_frame_convert_runs_avx2())
        vorbel_frame_to_i420_avx2(frame, stride, width, height, planes, coefficients, clear);
    else
        vorbel_frame_to_i420_sse2(frame, stride, width, height, planes, coefficients, clear);
}

#else

void vorbel_frame_to_i420(guint8 *frame, gsize stride, guint width, guint height,
                          const VorbelI420Planes *planes, const VorbelYuvCoefficients *coefficients,
                          gboolean clear)
{
    vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
}

#endif
