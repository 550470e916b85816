// host/frame_convert_avx2.cpp - the I420 conversion with a segment's components and the black
// test 32 bytes a load (AVX2); every other step is the SSE2 one. Only CPUs that run AVX2 get it
// (the chooser in frame_convert.cpp asks).
#include "host/frame_convert_paths.h"

#if VORBEL_FRAME_CONVERT_AVX2

#include <immintrin.h>

#include "host/frame_convert_vector.h"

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

// The AVX2 steps, as the frame loop takes them.
struct Avx2Steps {
    VORBEL_TARGET_AVX2 static inline void convert_segment_row(const guint8 *pixels, guint8 *y,
                                                              const Weights &w, __m128i u[2],
                                                              __m128i v[2])
    {
        convert_segment_row_avx2(pixels, y, w, u, v);
    }
    VORBEL_TARGET_AVX2 static inline gboolean segment_is_black(const guint8 *row0,
                                                               const guint8 *row1)
    {
        return segment_is_black_avx2(row0, row1);
    }
};

// The AVX2 conversion as one function, everything in it inlined, so that the compiler sees the
// whole loop with AVX2 at hand (the steps shared with SSE2 are plain functions otherwise).
VORBEL_TARGET_AVX2 __attribute__((flatten)) static void
convert_frame_avx2(guint8 *frame, gsize stride, guint width, guint height,
                   const VorbelI420Planes *planes, const VorbelYuvCoefficients *co, gboolean clear)
{
    convert_frame<Avx2Steps>(frame, stride, width, height, planes, co, clear);
}

void vorbel_frame_to_i420_avx2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    if (!vorbel_frame_convert_weights_fit(coefficients)) {
        vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
        return;
    }
    convert_frame_avx2(frame, stride, width, height, planes, coefficients, clear);
}

#endif
