// core/frame_blend_avx2.cpp - the SSE2 versions' steps, eight pixels a vector (AVX2).
// Only the functions here are compiled for AVX2 (by attribute, not by a file-wide flag), so no
// AVX2 instruction runs unless the chooser (frame_blend.cpp) found the CPU to have it; the walk
// over rows (frame_blend_rows.h) is ordinary code that calls them and hands them a 32-byte
// aligned output; the inputs are loaded unaligned. Against SSE2 (bench/frame_blend_bench.cpp)
// the add gains about a tenth at 1280x720 and 1920x1080, where the buffers are near the caches'
// size, and little at 640x480 or 4K, where memory or the cache sets the pace; the dim, which
// multiplies, runs 1.6 to 2.5 times as fast.
#include "core/frame_blend.h"

#if VORBEL_FRAME_BLEND_AVX2

#include "core/frame_blend_rows.h"

#include <immintrin.h>

#define VORBEL_TARGET_AVX2 __attribute__((target("avx2")))

namespace vorbel_core {

constexpr size_t PIXELS_PER_VECTOR = 8;

// Stores one vector at an aligned out, streamed past the caches or not.
VORBEL_TARGET_AVX2 static inline void StoreBlock(uint32_t *out, __m256i v, bool stream)
{
    __m256i *block = reinterpret_cast<__m256i *>(out);
    if (stream)
        _mm256_stream_si256(block, v);
    else
        _mm256_store_si256(block, v);
}

// Adds whole vectors of a row; returns the pixels done.
VORBEL_TARGET_AVX2 static size_t AddBlocks(uint32_t *out, const uint32_t *frame,
                                           const uint32_t *picture, size_t count, bool stream)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(COLOUR_BYTES));
    const size_t whole = count - count % PIXELS_PER_VECTOR;
    for (size_t i = 0; i < whole; i += PIXELS_PER_VECTOR) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(frame + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(picture + i));
        StoreBlock(out + i, _mm256_and_si256(_mm256_adds_epu8(f, p), colour), stream);
    }
    return whole;
}

// Returns sixteen 16-bit bytes v as (v * keep + 50) / 100 (the fourth lanes of keep are 0).
VORBEL_TARGET_AVX2 static inline __m256i DimWords(__m256i v, __m256i keep)
{
    const __m256i scaled = _mm256_add_epi16(_mm256_mullo_epi16(v, keep),
                                            _mm256_set1_epi16(static_cast<short>(DIM_ROUNDING)));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(scaled, _mm256_set1_epi16(DIM_RECIPROCAL)),
                             DIM_RECIPROCAL_SHIFT);
}

// Dims whole vectors of a row; returns the pixels done. The unpacks and the pack work within
// each 128-bit half, so the pixels come back in their order.
VORBEL_TARGET_AVX2 static size_t DimBlocks(uint32_t *out, const uint32_t *picture, size_t count,
                                           unsigned keep, bool stream)
{
    const short k = static_cast<short>(keep);
    const __m256i factor = _mm256_set_epi16(0, k, k, k, 0, k, k, k, 0, k, k, k, 0, k, k, k);
    const __m256i zero = _mm256_setzero_si256();
    const size_t whole = count - count % PIXELS_PER_VECTOR;
    for (size_t i = 0; i < whole; i += PIXELS_PER_VECTOR) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(picture + i));
        const __m256i lo = DimWords(_mm256_unpacklo_epi8(p, zero), factor);
        const __m256i hi = DimWords(_mm256_unpackhi_epi8(p, zero), factor);
        StoreBlock(out + i, _mm256_packus_epi16(lo, hi), stream);
    }
    return whole;
}

void AddFrameToPicture_AVX2(uint32_t *out, size_t out_pitch, const uint32_t *frame,
                            size_t frame_pitch, const uint32_t *picture, size_t picture_pitch,
                            size_t width, size_t height)
{
    AddRows(out, out_pitch, frame, frame_pitch, picture, picture_pitch, width, height, AddBlocks);
    // Streamed stores are weakly ordered: make them visible before anyone reads the output.
    _mm_sfence();
}

void DimPicture_AVX2(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                     size_t width, size_t height, unsigned dim)
{
    DimRows(out, out_pitch, picture, picture_pitch, width, height, dim, DimBlocks);
    _mm_sfence();
}

} // namespace vorbel_core

#endif
