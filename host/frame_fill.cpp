// host/frame_fill.cpp - clearing a frame and fading the previous one into it, for the element.
// The SSE2 versions work on whole 16-byte blocks and leave the unaligned head and tail of a
// row to the plain versions; a frame whose rows follow each other without padding is treated
// as one long row. A frame larger than common last-level caches is written with streaming
// stores, which skip reading it in first (a 4K frame: 1.8 ms instead of 3.4 ms here); a smaller
// one with plain stores, which leave it in the cache for the module (streaming a 1080p frame
// made the element 15 % slower). Other CPUs use the plain versions throughout.
#include "host/frame_fill.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Frames of more than this many bytes are written with streaming stores. A fixed size rather
// than the cache size the system reports: virtual machines report the host's (256 MB here for
// a 16 MB cache), and a 1080p frame (8 MB) was slower streamed, a 4K frame (33 MB) faster.
constexpr gsize STREAM_MIN_BYTES = (gsize)16 << 20;

// Returns floor(v * trails / 256) for one byte; the result is below 256 for trails <= 255.
static inline guint8 fade_byte(guint8 v, guint trails)
{
    return (guint8)((v * trails) >> 8);
}

gboolean vorbel_frame_fill_streams(gsize frame_bytes)
{
    return frame_bytes > STREAM_MIN_BYTES;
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

// Clears one row with streaming stores: plain stores for the head and the tail.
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

// Fades one row, aligned on the output: whole blocks 16 bytes at a time, streamed or stored.
static void fade_row_sse2(guint8 *out, const guint8 *in, gsize length, guint trails,
                          gboolean stream)
{
    const gsize head = head_bytes(out, length);
    vorbel_frame_fade_c(out, 0, in, 0, head, 1, trails);
    const gsize blocks = (length - head) / 16;
    const __m128i factor = _mm_set1_epi16((short)trails);
    for (gsize i = 0; i < blocks; i++) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(in + head + i * 16));
        __m128i *block = (__m128i *)(out + head + i * 16);
        if (stream)
            _mm_stream_si128(block, fade_block(v, factor));
        else
            _mm_store_si128(block, fade_block(v, factor));
    }
    const gsize done = head + blocks * 16;
    vorbel_frame_fade_c(out + done, 0, in + done, 0, length - done, 1, trails);
}

void vorbel_frame_clear(guint8 *frame, gsize stride, gsize row_bytes, gsize rows)
{
    if (!vorbel_frame_fill_streams(row_bytes * rows)) {
        vorbel_frame_clear_c(frame, stride, row_bytes, rows);
        return;
    }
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
    const gboolean stream = vorbel_frame_fill_streams(row_bytes * rows);
    if (stride == row_bytes && previous_stride == row_bytes)
        fade_row_sse2(frame, previous, row_bytes * rows, trails, stream);
    else
        for (gsize row = 0; row < rows; row++)
            fade_row_sse2(frame + row * stride, previous + row * previous_stride, row_bytes, trails,
                          stream);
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
