// host/frame_fill.cpp - clearing a frame and fading the previous one into it, for the element.
// The SSE2 versions stream whole 16-byte blocks past the caches and leave the unaligned head
// and tail of a row to the plain versions; a frame whose rows follow each other without
// padding is treated as one long row. Other CPUs use the plain versions throughout.
#include "host/frame_fill.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Returns floor(v * trails / 256) for one byte; the result is below 256 for trails <= 255.
static inline guint8 fade_byte(guint8 v, guint trails)
{
    return (guint8)((v * trails) >> 8);
}

void vorbel_frame_clear_c(guint8 *frame, gsize stride, gsize row_bytes, gsize rows)
{
    for (gsize row = 0; row < rows; row++)
        std::memset(frame + row * stride, 0, row_bytes);
}

void vorbel_frame_fade_c(guint8 *frame, gsize stride, const guint8 *previous, gsize previous_stride,
                         gsize row_bytes, gsize rows, guint trails)
{
    for (gsize row = 0; row < rows; row++) {
        const guint8 *in = previous + row * previous_stride;
        guint8 *out = frame + row * stride;
        for (gsize i = 0; i < row_bytes; i++)
            out[i] = fade_byte(in[i], trails);
    }
}

#if defined(__SSE2__)

// Returns the bytes before the first 16-byte boundary at or after p.
static inline gsize head_bytes(const guint8 *p, gsize length)
{
    const gsize misaligned = (gsize)((guintptr)p & 15u);
    return MIN(misaligned == 0 ? 0 : 16 - misaligned, length);
}

// Clears one row: plain stores for the head and the tail, streaming stores between.
static void clear_row_sse2(guint8 *out, gsize length)
{
    const gsize head = head_bytes(out, length);
    std::memset(out, 0, head);
    const gsize blocks = (length - head) / 16;
    const __m128i zero = _mm_setzero_si128();
    __m128i *block = (__m128i *)(out + head);
    for (gsize i = 0; i < blocks; i++)
        _mm_stream_si128(block + i, zero);
    std::memset(out + head + blocks * 16, 0, length - head - blocks * 16);
}

// Fades 16 bytes: widened to 16 bits, multiplied by trails, the high byte of each kept.
static inline __m128i fade_block(__m128i v, __m128i trails)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), trails), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), trails), 8);
    return _mm_packus_epi16(lo, hi);
}

// Fades one row, aligned on the output: streaming stores for whole blocks, plain for the rest.
static void fade_row_sse2(guint8 *out, const guint8 *in, gsize length, guint trails)
{
    const gsize head = head_bytes(out, length);
    vorbel_frame_fade_c(out, 0, in, 0, head, 1, trails);
    const gsize blocks = (length - head) / 16;
    const __m128i factor = _mm_set1_epi16((short)trails);
    for (gsize i = 0; i < blocks; i++) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(in + head + i * 16));
        _mm_stream_si128((__m128i *)(out + head + i * 16), fade_block(v, factor));
    }
    const gsize done = head + blocks * 16;
    vorbel_frame_fade_c(out + done, 0, in + done, 0, length - done, 1, trails);
}

void vorbel_frame_clear(guint8 *frame, gsize stride, gsize row_bytes, gsize rows)
{
    if (stride == row_bytes)
        clear_row_sse2(frame, row_bytes * rows);
    else
        for (gsize row = 0; row < rows; row++)
            clear_row_sse2(frame + row * stride, row_bytes);
    // Streamed stores are weakly ordered: make them visible before the module reads the frame.
    _mm_sfence();
}

void vorbel_frame_fade(guint8 *frame, gsize stride, const guint8 *previous, gsize previous_stride,
                       gsize row_bytes, gsize rows, guint trails)
{
    if (stride == row_bytes && previous_stride == row_bytes)
        fade_row_sse2(frame, previous, row_bytes * rows, trails);
    else
        for (gsize row = 0; row < rows; row++)
            fade_row_sse2(frame + row * stride, previous + row * previous_stride, row_bytes,
                          trails);
    _mm_sfence();
}

#else

void vorbel_frame_clear(guint8 *frame, gsize stride, gsize row_bytes, gsize rows)
{
    vorbel_frame_clear_c(frame, stride, row_bytes, rows);
}

void vorbel_frame_fade(guint8 *frame, gsize stride, const guint8 *previous, gsize previous_stride,
                       gsize row_bytes, gsize rows, guint trails)
{
    vorbel_frame_fade_c(frame, stride, previous, previous_stride, row_bytes, rows, trails);
}

#endif
