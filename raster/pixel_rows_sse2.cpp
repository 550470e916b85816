// raster/pixel_rows_sse2.cpp - the row routines, four pixels per 16-byte operation.
// Only the functions here are compiled for SSE2 (by attribute, not by a file-wide flag), so a
// 32-bit build runs no SSE2 instruction unless the dispatch found the CPU to have it; the
// file includes no other header whose inline functions could be compiled for SSE2 and then
// shared with the rest of the program. Loads and stores are unaligned: a row starts wherever
// the spot's first column lies. Rows shorter than four pixels go through the plain versions.
#include "raster/pixel_rows.h"

#if VORBEL_SSE2_BUILT

#include <emmintrin.h>

#if defined(__i386__) || defined(__x86_64__)
#define VORBEL_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define VORBEL_TARGET_SSE2
#endif

namespace vorbel {

constexpr int32_t PIXELS_PER_VECTOR = 4;
constexpr int32_t NARROW_ROW_PIXELS = 16; // rows up to four vectors wide keep them in registers
constexpr int32_t SHORT_ROW_PIXELS = 8;   // rows that two vectors cover
constexpr int32_t MIDDLE_ROW_PIXELS = 32; // Blocky rows up to this wide are copied vector by vector

// Returns the four pixels at pixel blended with the four glow words at glow.
VORBEL_TARGET_SSE2 static inline __m128i AddGlowVector(const uint32_t *pixel, const uint32_t *glow)
{
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel));
    return _mm_adds_epu8(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i *>(glow)));
}

VORBEL_TARGET_SSE2 void AddGlowRow_SSE2(uint32_t *pixel, const uint32_t *glow, int32_t count)
{
    if (count < PIXELS_PER_VECTOR) {
        AddGlowRow_C(pixel, glow, count);
        return;
    }
    // The last four pixels are blended before the others, from their old values, and stored
    // after them: where they overlap the last whole vector, they hold the same bytes.
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m128i tail = AddGlowVector(pixel + last, glow + last);
    for (int32_t i = 0; i < last; i += PIXELS_PER_VECTOR)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel + i),
                         AddGlowVector(pixel + i, glow + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel + last), tail);
}

// Returns the four words at words.
VORBEL_TARGET_SSE2 static inline __m128i LoadWords(const uint32_t *words)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
}

// Stores four words at pixel.
VORBEL_TARGET_SSE2 static inline void StoreWords(uint32_t *pixel, __m128i words)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel), words);
}

// Where the four vectors of a row of 4 to 16 pixels start: every fourth pixel as far as a
// whole vector fits, the rest of the four at the last four pixels. Vectors that overlap hold
// the same words there, so a row is drawn by loading all four, then storing all four.
struct NarrowRow {
    int32_t at[4];
};

static inline NarrowRow NarrowRowOf(int32_t count)
{
    const int32_t last = count - PIXELS_PER_VECTOR;
    return NarrowRow{{0, last < 4 ? last : 4, last < 8 ? last : 8, last}};
}

// AddGlowRows for rows of 4 to 8 pixels: two vectors, the second at the last four pixels.
VORBEL_TARGET_SSE2 static void AddGlowShortRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                                const uint32_t *glow, int32_t count, bool prefetch)
{
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m128i g0 = LoadWords(glow), g1 = LoadWords(glow + last);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        const __m128i p0 = _mm_adds_epu8(LoadWords(at), g0);
        const __m128i p1 = _mm_adds_epu8(LoadWords(at + last), g1);
        StoreWords(at, p0);
        StoreWords(at + last, p1);
    }
}

// AddGlowRows for rows of 4 to 16 pixels, the glow words held in registers.
VORBEL_TARGET_SSE2 static void AddGlowNarrowRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                                 const uint32_t *glow, int32_t count, bool prefetch)
{
    if (count <= SHORT_ROW_PIXELS) {
        AddGlowShortRows(pixel, pitch, rows, glow, count, prefetch);
        return;
    }
    const NarrowRow row = NarrowRowOf(count);
    const __m128i g0 = LoadWords(glow), g1 = LoadWords(glow + row.at[1]);
    const __m128i g2 = LoadWords(glow + row.at[2]), g3 = LoadWords(glow + row.at[3]);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        const __m128i p0 = _mm_adds_epu8(LoadWords(at), g0);
        const __m128i p1 = _mm_adds_epu8(LoadWords(at + row.at[1]), g1);
        const __m128i p2 = _mm_adds_epu8(LoadWords(at + row.at[2]), g2);
        const __m128i p3 = _mm_adds_epu8(LoadWords(at + row.at[3]), g3);
        StoreWords(at, p0);
        StoreWords(at + row.at[1], p1);
        StoreWords(at + row.at[2], p2);
        StoreWords(at + row.at[3], p3);
    }
}

VORBEL_TARGET_SSE2 void AddGlowRows_SSE2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                         const uint32_t *glow, int32_t count, bool prefetch)
{
    if (count >= PIXELS_PER_VECTOR && count <= NARROW_ROW_PIXELS) {
        AddGlowNarrowRows(pixel, pitch, rows, glow, count, prefetch);
        return;
    }
    for (int32_t r = 0; r < rows; r++) {
        PrefetchRowAhead(pixel + r * pitch, pitch, r, rows, count, prefetch);
        AddGlowRow_SSE2(pixel + r * pitch, glow, count);
    }
}

// CopyRows for rows of 4 to 16 pixels, the words held in registers.
VORBEL_TARGET_SSE2 static void CopyNarrowRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                              const uint32_t *words, int32_t count, bool prefetch)
{
    const NarrowRow row = NarrowRowOf(count);
    const __m128i w0 = LoadWords(words), w1 = LoadWords(words + row.at[1]);
    const __m128i w2 = LoadWords(words + row.at[2]), w3 = LoadWords(words + row.at[3]);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        StoreWords(at, w0);
        StoreWords(at + row.at[1], w1);
        StoreWords(at + row.at[2], w2);
        StoreWords(at + row.at[3], w3);
    }
}

// CopyRows for rows of more than 16 pixels: whole vectors from the first pixel on, the last
// one at the last four pixels, where it overlaps the one before with the same words.
VORBEL_TARGET_SSE2 static void CopyMiddleRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                              const uint32_t *words, int32_t count, bool prefetch)
{
    const int32_t last = count - PIXELS_PER_VECTOR;
    const __m128i tail = LoadWords(words + last);
    for (int32_t r = 0; r < rows; r++) {
        uint32_t *at = pixel + r * pitch;
        PrefetchRowAhead(at, pitch, r, rows, count, prefetch);
        for (int32_t i = 0; i < last; i += PIXELS_PER_VECTOR)
            StoreWords(at + i, LoadWords(words + i));
        StoreWords(at + last, tail);
    }
}

VORBEL_TARGET_SSE2 void CopyRows_SSE2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                      const uint32_t *words, int32_t count, bool prefetch)
{
    // The widest rows go to the C library's copy, which uses the widest stores the CPU has;
    // on shorter ones its call and set-up cost more than the copy.
    if (count < PIXELS_PER_VECTOR || count > MIDDLE_ROW_PIXELS) {
        CopyRows_C(pixel, pitch, rows, words, count, prefetch);
        return;
    }
    if (count > NARROW_ROW_PIXELS) {
        CopyMiddleRows(pixel, pitch, rows, words, count, prefetch);
        return;
    }
    CopyNarrowRows(pixel, pitch, rows, words, count, prefetch);
}

} // namespace vorbel

#endif
