// raster/spot_square.h - one spot's projected square as it lies on the frame, and the pieces
// of arithmetic that both ways of drawing it share (raster/spot_raster.cpp draws it pixel by
// pixel, raster/spot_spans.cpp in runs of equal coverage).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel {

constexpr int32_t COVERAGE_ONE = 1024; // full coverage of a column or a row

// The visited cells of one spot's square that lie inside the frame, and how to draw them.
// Columns and rows count from the middle of the frame, as the projection does.
struct SquareOnFrame {
    int64_t x0, y0, x1, y1;    // the square's corners, 2^18 screen units per pixel at scale 1
    int64_t colFirst, colLast; // visited columns inside the frame, both inclusive
    int64_t rowFirst, rowLast; // visited rows inside the frame, both inclusive
    uint32_t *corner;          // the pixel of (colFirst, rowFirst)
    ptrdiff_t pitch;           // pixels from one row to the next
    int32_t scale;             // the frame's projection scale
    uint32_t color;            // the spot's colour word
    bool blocky;               // opaque (true) or glowing (false)
};

// Returns the screen position where pixel cell (a column or row relative to the middle)
// begins; the cell ends where the next one begins.
int64_t CellStart(int64_t cell, int32_t scale);

// Returns the coverage, 0..1024, of cell (a column or row relative to the middle) by the
// square's span [lo, hi] along the same axis.
int32_t CellCoverage(int64_t lo, int64_t hi, int64_t cell, int32_t scale);

// Returns the shade, 0..255, of a pixel from its column and row coverage.
inline int32_t ShadeOf(int32_t colCov, int32_t rowCov)
{
    // 1024 x 1024 x 255 stays below 2^31, so the product needs no wider type.
    return (colCov * rowCov * 255) >> 20;
}

// Returns the colour scaled by a shade, byte by byte through percentage_map.
uint32_t ShadeColor(uint32_t color, int32_t shade);

// Returns what an opaque pixel of this shade becomes: from shade 253 on the colour itself.
uint32_t OpaqueWord(uint32_t color, int32_t shade);

// Draws the square pixel by pixel through the blend tables: the reference.
void DrawSquare_C(const SquareOnFrame &square);

// Draws the square in runs of equal coverage through the current path's pixel routines.
void DrawSquareInSpans(const SquareOnFrame &square);

} // namespace vorbel
