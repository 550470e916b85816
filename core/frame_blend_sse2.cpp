// core/frame_blend_sse2.cpp - the frame added to the picture, and the picture dimmed, four
// pixels a vector (SSE2). The add is one saturating byte add and a mask (the fourth byte to 0)
// per vector; the dim widens the bytes to 16 bits, scales them and divides by 100 through a
// multiply by its reciprocal. The walk over rows and the pixels before and after the whole vectors
// of a row are frame_blend_rows.h's, which hands the vectors an aligned output; the inputs are
// loaded unaligned (the module's frame and a decoder's picture are only word-aligned).
#include "core/frame_blend.h"

#if VORBEL_FRAME_BLEND_SSE2

#include "core/frame_blend_rows.h"

#include <emmintrin.h>

namespace vorbel_core {

constexpr size_t PIXELS_PER_VECTOR = 4;

// Stores one vector at an aligned out, streamed past the caches or not.
static inline void StoreBlock(uint32_t *out, __m128i v, bool stream)
{
    __m128i *block = reinterpret_cast<__m128i *>(out);
    if (stream)
        _mm_stream_si128(block, v);
    else
        _mm_store_si128(block, v);
}

// Adds whole vectors of a row; returns the pixels done.
static size_t AddBlocks(uint32_t *out, const uint32_t *frame, const uint32_t *picture, size_t count,
                        bool stream)
{
    const __m128i colour = _mm_set1_epi32(static_cast<int>(COLOUR_BYTES));
    const size_t whole = count - count % PIXELS_PER_VECTOR;
    for (size_t i = 0; i < whole; i += PIXELS_PER_VECTOR) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(picture + i));
        StoreBlock(out + i, _mm_and_si128(_mm_adds_epu8(f, p), colour), stream);
    }
    return whole;
}

// Returns eight 16-bit bytes v as (v * keep + 50) / 100; keep holds 0 in each pixel's fourth
// lane, which makes that byte (0 + 50) / 100 = 0.
static inline __m128i DimWords(__m128i v, __m128i keep)
{
    const __m128i scaled =
        _mm_add_epi16(_mm_mullo_epi16(v, keep), _mm_set1_epi16(static_cast<short>(DIM_ROUNDING)));
    return _mm_srli_epi16(_mm_mulhi_epu16(scaled, _mm_set1_epi16(DIM_RECIPROCAL)),
                          DIM_RECIPROCAL_SHIFT);
}

// Dims whole vectors of a row; returns the pixels done.
static size_t DimBlocks(uint32_t *out, const uint32_t *picture, size_t count, unsigned keep,
                        bool stream)
{
    const short k = static_cast<short>(keep);
    const __m128i factor = _mm_set_epi16(0, k, k, k, 0, k, k, k);
    const __m128i zero = _mm_setzero_si128();
    const size_t whole = count - count % PIXELS_PER_VECTOR;
    for (size_t i = 0; i < whole; i += PIXELS_PER_VECTOR) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(picture + i));
        const __m128i lo = DimWords(_mm_unpacklo_epi8(p, zero), factor);
        const __m128i hi = DimWords(_mm_unpackhi_epi8(p, zero), factor);
        StoreBlock(out + i, _mm_packus_epi16(lo, hi), stream);
    }
    return whole;
}

void AddFrameToPicture_SSE2(uint32_t *out, size_t out_pitch, const uint32_t *frame,
                            size_t frame_pitch, const uint32_t *picture, size_t picture_pitch,
                            size_t width, size_t height)
{
    AddRows(out, out_pitch, frame, frame_pitch, picture, picture_pitch, width, height, AddBlocks);
    // Streamed stores are weakly ordered: make them visible before anyone reads the output.
    _mm_sfence();
}

void DimPicture_SSE2(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                     size_t width, size_t height, unsigned dim)
{
    DimRows(out, out_pitch, picture, picture_pitch, width, height, dim, DimBlocks);
    _mm_sfence();
}

} // namespace vorbel_core

#endif
