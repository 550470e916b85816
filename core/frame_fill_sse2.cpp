// core/frame_fill_sse2.cpp - clearing and fading a frame 16 bytes at a time (SSE2).
// The versions here work on whole 16-byte blocks and leave the unaligned head and tail of a
// row to the plain versions; a frame whose rows follow each other without padding is treated
// as one long row. A frame larger than common last-level caches is written with streaming
// stores, which skip reading it in first (a 4K frame: 1.8 ms instead of 3.4 ms here); a smaller
// one with plain stores, which leave it in the cache for the module (streaming a 1080p frame
// made the element 15 % slower).
#include "core/frame_fill.h"

#if VORBEL_FRAME_FILL_SSE2

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

namespace vorbel_core {

// Returns the bytes before the first 16-byte boundary at or after p.
static inline size_t HeadBytes(const uint8_t *p, size_t length)
{
    const size_t misaligned = static_cast<size_t>(reinterpret_cast<uintptr_t>(p) & 15u);
    return std::min(misaligned == 0 ? 0 : 16 - misaligned, length);
}

// Clears one row, whole blocks streamed or stored: plain stores for the head and the tail.
static void ClearRow(uint8_t *out, size_t length, bool stream)
{
    if (!stream) {
        std::memset(out, 0, length);
        return;
    }
    const size_t head = HeadBytes(out, length);
    std::memset(out, 0, head);
    const size_t blocks = (length - head) / 16;
    const __m128i zero = _mm_setzero_si128();
    __m128i *block = reinterpret_cast<__m128i *>(out + head);
    for (size_t i = 0; i < blocks; i++)
        _mm_stream_si128(block + i, zero);
    std::memset(out + head + blocks * 16, 0, length - head - blocks * 16);
}

// Fades 16 bytes: widened to 16 bits, multiplied by trails, the high byte of each kept.
static inline __m128i FadeBlock(__m128i v, __m128i trails)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), trails), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), trails), 8);
    return _mm_packus_epi16(lo, hi);
}

// Fades one row, aligned on the output: whole blocks 16 bytes at a time, streamed or stored.
static void FadeRow(uint8_t *out, const uint8_t *in, size_t length, unsigned trails, bool stream)
{
    const size_t head = HeadBytes(out, length);
    FadeFrame_C(out, 0, in, 0, head, 1, trails);
    const size_t blocks = (length - head) / 16;
    const __m128i factor = _mm_set1_epi16(static_cast<short>(trails));
    for (size_t i = 0; i < blocks; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + head + i * 16));
        __m128i *block = reinterpret_cast<__m128i *>(out + head + i * 16);
        if (stream)
            _mm_stream_si128(block, FadeBlock(v, factor));
        else
            _mm_store_si128(block, FadeBlock(v, factor));
    }
    const size_t done = head + blocks * 16;
    FadeFrame_C(out + done, 0, in + done, 0, length - done, 1, trails);
}

void ClearFrame_SSE2(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows)
{
    const bool stream = FrameFillStreams(row_bytes * rows);
    if (stride == row_bytes)
        ClearRow(frame, row_bytes * rows, stream);
    else
        for (size_t row = 0; row < rows; row++)
            ClearRow(frame + row * stride, row_bytes, stream);
    // Streamed stores are weakly ordered: make them visible before the module reads the frame.
    _mm_sfence();
}

void FadeFrame_SSE2(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
                    size_t row_bytes, size_t rows, unsigned trails)
{
    const bool stream = FrameFillStreams(row_bytes * rows);
    if (stride == row_bytes && previous_stride == row_bytes)
        FadeRow(frame, previous, row_bytes * rows, trails, stream);
    else
        for (size_t row = 0; row < rows; row++)
            FadeRow(frame + row * stride, previous + row * previous_stride, row_bytes, trails,
                    stream);
    _mm_sfence();
}

} // namespace vorbel_core

#endif
