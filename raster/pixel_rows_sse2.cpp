// raster/pixel_rows_sse2.cpp - the glow row blend, four pixels per 16-byte saturating add.
// Only the function here is compiled for SSE2 (by attribute, not by a file-wide flag), so a
// 32-bit build runs no SSE2 instruction unless the dispatch found the CPU to have it; the
// file includes no other header whose inline functions could be compiled for SSE2 and then
// shared with the rest of the program. Loads and stores are unaligned: a row starts wherever
// the spot's first column lies. The last count mod 4 pixels go through the plain version.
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

VORBEL_TARGET_SSE2 void AddGlowRow_SSE2(uint32_t *pixel, const uint32_t *glow, int32_t count)
{
    int32_t i = 0;
    for (; i + PIXELS_PER_VECTOR <= count; i += PIXELS_PER_VECTOR) {
        __m128i *at = reinterpret_cast<__m128i *>(pixel + i);
        const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i *>(glow + i));
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
    }
    AddGlowRow_C(pixel + i, glow + i, count - i);
}

} // namespace vorbel

#endif
