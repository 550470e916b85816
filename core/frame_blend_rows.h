// core/frame_blend_rows.h - the pixel steps of the blend and the dim, and the walk over rows
// that their vector versions share.
// The plain versions (frame_blend_c.cpp) are made of AddPixel and DimPixel. A vector version
// (frame_blend_sse2.cpp, frame_blend_avx2.cpp) hands the walk below a function that does whole
// vectors of a row; the walk does the pixels before the output's first 32-byte boundary and
// after the last whole vector through the same steps, so odd widths, heads and tails are handled
// here once, and the vectors are stored aligned. Buffers whose rows follow each other without
// padding are one long row. An output larger than common last-level caches is written with
// streaming stores, as the frame fill writes its frames (FrameFillStreams): the next reader of
// such a frame (the conversion for the encoder) reads it from memory anyway, and streaming skips
// reading it in first (a 4K add with SSE2: 1.6 ms instead of 2.1 ms here). Only the blend's own
// files include this.
#pragma once

#include "core/frame_blend.h"
#include "core/frame_fill.h"

namespace vorbel_core {

constexpr size_t PIXEL_BYTES = 4;
constexpr size_t VECTOR_ALIGN_BYTES = 32;      // the vectors' stores are aligned to this
constexpr uint32_t COLOUR_BYTES = 0x00FFFFFFu; // the pixel's three colour bytes; the fourth is 0
constexpr unsigned DIM_ROUNDING = PICTURE_DIM_MAX / 2; // added before / 100: rounds halves up
// The vector versions divide by 100 without a divide: x / 100 for x up to 25550
// (255 * 100 + 50) is (x * DIM_RECIPROCAL) >> 19, exact for every x below 43699, taken as the
// high half of a 16-bit multiply (>> 16) and DIM_RECIPROCAL_SHIFT more.
constexpr short DIM_RECIPROCAL = 5243;
constexpr int DIM_RECIPROCAL_SHIFT = 3;

// Returns the pixels of row `row` of a buffer whose rows lie pitch bytes apart.
inline uint32_t *RowOf(uint32_t *first, size_t pitch, size_t row)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(first) + row * pitch);
}
inline const uint32_t *RowOf(const uint32_t *first, size_t pitch, size_t row)
{
    return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(first) +
                                              row * pitch);
}

// Returns the frame's pixel added to the picture's: each colour byte min(255, f + p), the
// fourth byte 0.
inline uint32_t AddPixel(uint32_t frame, uint32_t picture)
{
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = ((frame >> shift) & 0xFFu) + ((picture >> shift) & 0xFFu);
        out |= (sum > 0xFFu ? 0xFFu : sum) << shift;
    }
    return out;
}

// Returns the picture's pixel with each colour byte v as (v * keep + 50) / 100, keep being the
// percent kept (100 - dim), the fourth byte 0.
inline uint32_t DimPixel(uint32_t picture, unsigned keep)
{
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t v = (picture >> shift) & 0xFFu;
        out |= ((v * keep + DIM_ROUNDING) / PICTURE_DIM_MAX) << shift;
    }
    return out;
}

// Returns the percent of the picture a dim keeps; a dim over the maximum keeps nothing.
inline unsigned KeptPercent(unsigned dim)
{
    return dim >= PICTURE_DIM_MAX ? 0 : PICTURE_DIM_MAX - dim;
}

// Returns whether rows of width pixels in buffers of these pitches follow each other unpadded.
inline bool RowsAreContiguous(size_t width, size_t pitch_a, size_t pitch_b, size_t pitch_c)
{
    const size_t row_bytes = width * PIXEL_BYTES;
    return pitch_a == row_bytes && pitch_b == row_bytes && pitch_c == row_bytes;
}

// Returns the pixels of a row of count before the first vector boundary at or after out.
inline size_t HeadPixels(const uint32_t *out, size_t count)
{
    const size_t misaligned = reinterpret_cast<uintptr_t>(out) % VECTOR_ALIGN_BYTES;
    const size_t head = (VECTOR_ALIGN_BYTES - misaligned) % VECTOR_ALIGN_BYTES / PIXEL_BYTES;
    return head < count ? head : count;
}

// Adds the frame to the picture row by row. add_blocks(out, frame, picture, count, stream)
// adds whole vectors from a vector-aligned out, streamed or stored, and returns how many pixels
// it did; AddPixel does the rest. The caller fences streamed stores.
template <typename AddBlocks>
void AddRows(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
             const uint32_t *picture, size_t picture_pitch, size_t width, size_t height,
             AddBlocks add_blocks)
{
    const bool stream = FrameFillStreams(width * height * PIXEL_BYTES);
    if (RowsAreContiguous(width, out_pitch, frame_pitch, picture_pitch)) {
        width *= height;
        height = 1;
    }
    for (size_t row = 0; row < height; row++) {
        uint32_t *o = RowOf(out, out_pitch, row);
        const uint32_t *f = RowOf(frame, frame_pitch, row);
        const uint32_t *p = RowOf(picture, picture_pitch, row);
        const size_t head = HeadPixels(o, width);
        for (size_t i = 0; i < head; i++)
            o[i] = AddPixel(f[i], p[i]);
        const size_t done = head + add_blocks(o + head, f + head, p + head, width - head, stream);
        for (size_t i = done; i < width; i++)
            o[i] = AddPixel(f[i], p[i]);
    }
}

// Dims the picture row by row. dim_blocks(out, picture, count, keep, stream) dims whole vectors
// from a vector-aligned out and returns how many pixels it did; DimPixel does the rest. The
// caller fences streamed stores.
template <typename DimBlocks>
void DimRows(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
             size_t width, size_t height, unsigned dim, DimBlocks dim_blocks)
{
    const unsigned keep = KeptPercent(dim);
    const bool stream = FrameFillStreams(width * height * PIXEL_BYTES);
    if (RowsAreContiguous(width, out_pitch, picture_pitch, picture_pitch)) {
        width *= height;
        height = 1;
    }
    for (size_t row = 0; row < height; row++) {
        uint32_t *o = RowOf(out, out_pitch, row);
        const uint32_t *p = RowOf(picture, picture_pitch, row);
        const size_t head = HeadPixels(o, width);
        for (size_t i = 0; i < head; i++)
            o[i] = DimPixel(p[i], keep);
        const size_t done = head + dim_blocks(o + head, p + head, width - head, keep, stream);
        for (size_t i = done; i < width; i++)
            o[i] = DimPixel(p[i], keep);
    }
}

} // namespace vorbel_core
