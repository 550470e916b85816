// raster/pixel_rows_avx2.cpp - the row routines, eight pixels per 32-byte operation.
// Only the functions here are compiled for AVX2 (by attribute, not by a file-wide flag), so no
// AVX2 instruction runs unless the dispatch found the CPU to have it; the file includes no
// other header whose inline functions could be compiled for AVX2 and then shared with the
// rest of the program. Loads and stores are unaligned, and no vector lives on the stack (the
// 64-bit Windows compiler does not align the stack to 32 bytes). Rows of up to 8 pixels go
// through the SSE2 versions, whose vectors fit them.
#include "raster/pixel_rows.h"

#if VORBEL_AVX2_BUILT

#include <immintrin.h>

#define VORBEL_TARGET_AVX2 __attribute__((target("avx2")))

namespace vorbel {

constexpr int32_t PIXELS_PER_VECTOR = 8;
constexpr int32_t TWO_VECTOR_PIXELS = 16; // rows that two vectors cover
constexpr int32_t MIDDLE_ROW_PIXELS = 64; // Blocky rows up to this wide are copied vector by vector

// Returns the eight words at words.
VORBEL_TARGET_AVX2 static inline __m256i LoadWords(const uint32_t *words)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words));
}

// Stores eight words at pixel.
VORBEL_TARGET_AVX2 static inline void StoreWords(uint32_t *pixel, __m256i words)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixel), words);
}

VORBEL_TARGET_AVX2 void AddGlowRow_AVX2(uint32_t *pixel, const uint32_t *glow, int32_t count)
{
    if (count < PIXELS_PER_VECTOR) {
        AddGlowRow_C(pixel, glow, count);
        return;
    }
    // The last eight pixels are blended before the others, from their old values, and stored
    // after them: where they overlap the last whole vector, they hold the same bytes.
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m256i tail = _mm256_adds_epu8(LoadWords(pixel + last), LoadWords(glow + last));
    for (int32_t i = 0; i < last; i += PIXELS_PER_VECTOR)
        StoreWords(pixel + i, _mm256_adds_epu8(LoadWords(pixel + i), LoadWords(glow + i)));
    StoreWords(pixel + last, tail);
}

// AddGlowRows for rows of 8 to 16 pixels: two vectors held in registers, the second at the
// last eight pixels.
VORBEL_TARGET_AVX2 static void AddGlowTwoVectorRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                                    const uint32_t *glow, int32_t count,
                                                    bool prefetch)
{
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m256i g0 = LoadWords(glow), g1 = LoadWords(glow + last);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        const __m256i p0 = _mm256_adds_epu8(LoadWords(at), g0);
        const __m256i p1 = _mm256_adds_epu8(LoadWords(at + last), g1);
        StoreWords(at, p0);
        StoreWords(at + last, p1);
    }
}

VORBEL_TARGET_AVX2 void AddGlowRows_AVX2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                         const uint32_t *glow, int32_t count, bool prefetch)
{
    if (count <= PIXELS_PER_VECTOR) {
        AddGlowRows_SSE2(pixel, pitch, rows, glow, count, prefetch);
        return;
    }
    if (count <= TWO_VECTOR_PIXELS) {
        AddGlowTwoVectorRows(pixel, pitch, rows, glow, count, prefetch);
        return;
    }
    for (int32_t r = 0; r < rows; r++) {
        PrefetchRowAhead(pixel + r * pitch, pitch, r, rows, count, prefetch);
        AddGlowRow_AVX2(pixel + r * pitch, glow, count);
    }
}

// CopyRows for rows of 8 to 64 pixels: whole vectors from the first pixel on, the last one at
// the last eight pixels, where it overlaps the one before with the same words.
VORBEL_TARGET_AVX2 static void CopyVectorRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                              const uint32_t *words, int32_t count, bool prefetch)
{
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m256i head = LoadWords(words), tail = LoadWords(words + last);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        StoreWords(at, head);
        for (int32_t i = PIXELS_PER_VECTOR; i < last; i += PIXELS_PER_VECTOR)
            StoreWords(at + i, LoadWords(words + i));
        StoreWords(at + last, tail);
    }
}

VORBEL_TARGET_AVX2 void CopyRows_AVX2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                      const uint32_t *words, int32_t count, bool prefetch)
{
    // Rows of up to 16 pixels are four 16-byte stores, with no loop.
    if (count <= TWO_VECTOR_PIXELS) {
        CopyRows_SSE2(pixel, pitch, rows, words, count, prefetch);
        return;
    }
    // The widest rows go to the C library's copy, which uses the widest stores the CPU has;
    // on shorter ones its call and set-up cost more than the copy.
    if (count > MIDDLE_ROW_PIXELS) {
        CopyRows_C(pixel, pitch, rows, words, count, prefetch);
        return;
    }
    CopyVectorRows(pixel, pitch, rows, words, count, prefetch);
}

} // namespace vorbel

#endif
