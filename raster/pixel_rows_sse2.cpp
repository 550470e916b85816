// raster/pixel_rows_sse2.cpp - the glow row blend, four pixels per 16-byte saturating add.
// Only the function here is compiled for SSE2 (by attribute, not by a file-wide flag), so a
// 32-bit build runs no SSE2 instruction unless the dispatch found the CPU to have it; the
// file includes no other header whose inline functions could be compiled for SSE2 and then
// shared with the rest of the program. Loads and stores are unaligned: a row starts wherever
// the spot's first column lies. Rows shorter than four pixels go through the plain version.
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

VORBEL_TARGET_SSE2 void AddGlowRows_SSE2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows,
                                         const uint32_t *glow, int32_t count)
{
    for (int32_t r = 0; r < rows; r++) {
        if (r + PREFETCH_ROWS_AHEAD < rows)
            PrefetchPixels(pixel + (r + PREFETCH_ROWS_AHEAD) * pitch, count);
        AddGlowRow_SSE2(pixel + r * pitch, glow, count);
    }
}

} // namespace vorbel

#endif
