// raster/spot_square.h - one spot's projected square as it lies on the frame, and the pieces
// of arithmetic that both ways of drawing it share (raster/spot_raster.cpp draws it pixel by
// pixel, raster/frame_bands.cpp in runs of equal coverage, band by band).
#pragma once

#include "raster/frame_target.h"
#include "scene/spot_field.h"

#include <cstddef>
#include <cstdint>

namespace vorbel {

constexpr int32_t COVERAGE_ONE = 1024;     // full coverage of a column or a row
constexpr int64_t PROJECTION_ONE = 262144; // 2^18 screen units per model unit at distance 1
constexpr int32_t VIEWER_DEPTH = 256;      // spots at this depth or nearer are not drawn
constexpr int32_t SHADE_OPAQUE = 253;      // from here on Blocky writes the colour unscaled

// The projected square of one spot: corners in screen units, visited pixels around the middle.
struct ProjectedSquare {
    int64_t x0, y0, x1, y1; // corners, 2^18 per pixel at scale 1
    int64_t px0, py0;       // first visited column and row, one before the square
    int64_t px1, py1;       // last visited column (inclusive) and row bound (exclusive)
};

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

// Returns the square of s (in front of the viewer) projected at the frame's scale.
ProjectedSquare ProjectSquare(const _item &s, int32_t scale);

// Returns the pixel, relative to the middle, of a screen position; truncates toward zero.
inline int64_t PixelOfCorner(int64_t corner, int32_t scale)
{
    return corner * scale / PROJECTION_ONE;
}

// Sets the visited cells of a square whose corners are set, at the frame's scale.
inline void FindVisitedCells(ProjectedSquare *q, int32_t scale)
{
    // One pixel of margin on each side, so the partly covered edges are visited.
    q->px0 = PixelOfCorner(q->x0, scale) - 1;
    q->py0 = PixelOfCorner(q->y0, scale) - 1;
    q->px1 = PixelOfCorner(q->x1, scale) + 1;
    q->py1 = PixelOfCorner(q->y1, scale) + 1;
}

// Fills square with the part of the projected square q, of the given colour, that lies inside
// the frame of target, drawn opaque or glowing; returns false when none of it does.
bool ClipSquareToFrame(const ProjectedSquare &q, uint32_t color, const FrameTarget &target,
                       bool blocky, SquareOnFrame *square);

// Fills square with the part of s's projected square inside the frame of target, drawn
// opaque or glowing; returns false when none of it is (or s is at or behind the viewer).
bool PlaceSquareOnFrame(const _item &s, const FrameTarget &target, bool blocky,
                        SquareOnFrame *square);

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

// Returns ShadeColor(color, shade) without the table: (shade x byte) >> 8 for each byte. A
// byte's product with a shade is at most 255 x 255 < 2^16, so two bytes, 16 bits apart, are
// scaled by one multiplication without a carry from one into the other.
inline uint32_t ShadeColorByProduct(uint32_t color, int32_t shade)
{
    const uint32_t factor = static_cast<uint32_t>(shade);
    const uint32_t even = (((color & 0x00FF00FFu) * factor) >> 8) & 0x00FF00FFu;
    const uint32_t odd = (((color >> 8) & 0x00FF00FFu) * factor) & 0xFF00FF00u;
    return even | odd;
}

// Draws the square pixel by pixel through the blend tables: the reference.
void DrawSquare_C(const SquareOnFrame &square);

} // namespace vorbel
