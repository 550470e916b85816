// raster/pixel_rows.h - rows of pixels drawn from one row of words.
// The band drawer works out, once per run of rows of equal coverage, what each pixel of such
// a row gains (glow) or becomes (Blocky), and hands the rows to these routines: for the glow
// every byte of a pixel gains the same byte of its glow word, saturating at 255; Blocky
// copies the words. The plain versions (_C) are the reference; the SSE2 versions beside them
// give the same bytes, four pixels at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// SSE2 variants are compiled where the compiler can emit SSE2: on x86 (32-bit builds too,
// through a function attribute; the CPU is asked at run time), and in WebAssembly builds
// whose compiler maps SSE2 to its own SIMD when asked to (__SSE2__ defined).
#if defined(__SSE2__) || defined(__x86_64__) || defined(__i386__) || defined(_M_X64) ||            \
    defined(_M_IX86)
#define VORBEL_SSE2_BUILT 1
#else
#define VORBEL_SSE2_BUILT 0
#endif

// AVX2 variants are compiled for x86 by the compilers that take a function attribute for it
// (32-bit builds too; the CPU is asked at run time); WebAssembly has no 32-byte vectors.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define VORBEL_AVX2_BUILT 1
#else
#define VORBEL_AVX2_BUILT 0
#endif

namespace vorbel {

constexpr int32_t PREFETCH_ROWS_AHEAD = 4; // rows of a square asked for before they are drawn
constexpr int32_t CACHE_LINE_BYTES = 64;

// Asks the cache for count pixels that a later row will draw. A square's rows lie a pitch
// apart, a pattern the CPU's own prefetcher follows slowly; on a frame far larger than the
// cache, asking ahead more than doubles the speed of the glow. The band drawer asks for it
// only on such frames (raster/frame_bands.cpp).
inline void PrefetchPixels(const uint32_t *pixel, int32_t count)
{
#if defined(__GNUC__)
    // From the start of the line that holds the first pixel, one request per line.
    const uintptr_t first = reinterpret_cast<uintptr_t>(pixel);
    const uintptr_t end = first + static_cast<uintptr_t>(count) * sizeof(uint32_t);
    for (uintptr_t at = first - first % CACHE_LINE_BYTES; at < end; at += CACHE_LINE_BYTES)
        __builtin_prefetch(reinterpret_cast<const void *>(at), 1);
#else
    (void)pixel;
    (void)count;
#endif
}

// row points at row r of rows rows of count pixels, pitch pixels apart. With prefetch set, asks
// for row r + PREFETCH_ROWS_AHEAD when it is one of them.
inline void PrefetchRowAhead(const uint32_t *row, ptrdiff_t pitch, int32_t r, int32_t rows,
                             int32_t count, bool prefetch)
{
    if (prefetch && r + PREFETCH_ROWS_AHEAD < rows)
        PrefetchPixels(row + PREFETCH_ROWS_AHEAD * pitch, count);
}

// Adds each byte of glow[i] to the same byte of pixel[i] for count pixels, saturating at 255.
void AddGlowRow_C(uint32_t *pixel, const uint32_t *glow, int32_t count);

// Blends rows rows of count pixels, pitch pixels apart, each with the same glow words; with
// prefetch set, asks for the rows ahead before drawing them.
void AddGlowRows_C(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *glow,
                   int32_t count, bool prefetch);

// Copies count words into rows rows of pixels, pitch pixels apart; with prefetch set, asks
// for the rows ahead before drawing them.
void CopyRows_C(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *words,
                int32_t count, bool prefetch);

#if VORBEL_SSE2_BUILT
// AddGlowRow_C with 16-byte saturating adds; the CPU must have SSE2.
void AddGlowRow_SSE2(uint32_t *pixel, const uint32_t *glow, int32_t count);

// AddGlowRows_C with 16-byte saturating adds; the CPU must have SSE2.
void AddGlowRows_SSE2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *glow,
                      int32_t count, bool prefetch);

// CopyRows_C with 16-byte loads and stores; the CPU must have SSE2.
void CopyRows_SSE2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *words,
                   int32_t count, bool prefetch);
#endif

#if VORBEL_AVX2_BUILT
// AddGlowRow_C with 32-byte saturating adds; the CPU must have AVX2.
void AddGlowRow_AVX2(uint32_t *pixel, const uint32_t *glow, int32_t count);

// AddGlowRows_C with 32-byte saturating adds for rows of more than 8 pixels, the SSE2 version
// for the others; the CPU must have AVX2.
void AddGlowRows_AVX2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *glow,
                      int32_t count, bool prefetch);

// CopyRows_C with 32-byte loads and stores for rows of 17 to 64 pixels, the SSE2 version for
// narrower rows and the C library's copy for wider ones; the CPU must have AVX2.
void CopyRows_AVX2(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *words,
                   int32_t count, bool prefetch);
#endif

} // namespace vorbel
