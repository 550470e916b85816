// raster/spot_raster.cpp - draws a view-space spot as a perspective-projected square.
// The square's corners are projected in units of 2^18 per model unit at distance 1; every
// pixel it touches gets a coverage along its column and along its row, 1024 = full, and
// from their product a shade of 0..255. The pixel is then brightened by a quarter of the
// shaded colour (glow, spots overlap in any order) or, in Blocky mode, overwritten with it
// (opaque, the spots come far to near). Reads the frame target, the Blocky switch and the
// blend tables. The square is projected and clipped here; the plain drawer below then draws
// it pixel by pixel through the tables, and owns the column-coverage buffer of the spot being
// drawn. DrawItems hands a frame's spots to the draw path in force: this drawer, spot by
// spot, or the band drawer of frame_bands.cpp.
//
// Projections and cell bounds are formed in 64 bits: at a few thousand pixels of scale the
// products leave the 32-bit range, and the results must stay exact on any frame size.
#include "raster/spot_raster.h"

#include "raster/blend_maps.h"
#include "raster/draw_path.h"
#include "raster/frame_target.h"
#include "raster/spot_square.h"

#include <algorithm>
#include <cstddef>

namespace vorbel {

constexpr int64_t COLUMN_BUFFER_SIZE = 256; // columns whose coverage is computed at a time

// Column coverage of the columns of the frame being drawn, a block of up to 256 at a time.
static int32_t colCov[COLUMN_BUFFER_SIZE];

// Returns the screen position of a model coordinate at distance d.
static int64_t ProjectCorner(int32_t coordinate, int32_t d)
{
    return static_cast<int64_t>(coordinate) * PROJECTION_ONE / d;
}

int64_t CellStart(int64_t cell, int32_t scale)
{
    return cell * PROJECTION_ONE / scale;
}

ProjectedSquare ProjectSquare(const _item &s, int32_t scale)
{
    const int32_t d = VIEWER_DEPTH - s.z;
    const int32_t half = s.size / 2;
    ProjectedSquare q;
    q.x0 = ProjectCorner(s.x - half, d);
    q.y0 = ProjectCorner(s.y - half, d);
    q.x1 = ProjectCorner(s.x + s.size - half, d);
    q.y1 = ProjectCorner(s.y + s.size - half, d);
    FindVisitedCells(&q, scale);
    return q;
}

bool PlaceSquareOnFrame(const _item &s, const FrameTarget &target, bool blocky,
                        SquareOnFrame *square)
{
    if (s.z >= VIEWER_DEPTH)
        return false;
    return ClipSquareToFrame(ProjectSquare(s, target.scale), s.color, target, blocky, square);
}

// Only the visited rows and columns inside the frame are drawn; the rest would be skipped
// pixel by pixel, so they are clipped away before the loops.
bool ClipSquareToFrame(const ProjectedSquare &q, uint32_t color, const FrameTarget &target,
                       bool blocky, SquareOnFrame *square)
{
    const int64_t halfWidth = target.width / 2, halfHeight = target.height / 2;
    square->rowFirst = std::max<int64_t>(q.py0, -halfHeight);
    square->rowLast = std::min<int64_t>(q.py1 - 1, target.height - 1 - halfHeight);
    square->colFirst = std::max<int64_t>(q.px0, -halfWidth);
    square->colLast = std::min<int64_t>(q.px1, target.width - 1 - halfWidth);
    if (square->rowFirst > square->rowLast || square->colFirst > square->colLast)
        return false;
    square->x0 = q.x0;
    square->y0 = q.y0;
    square->x1 = q.x1;
    square->y1 = q.y1;
    square->pitch = target.pitch;
    square->corner = target.video + static_cast<ptrdiff_t>(halfWidth + square->colFirst) +
                     static_cast<ptrdiff_t>(halfHeight + square->rowFirst) * square->pitch;
    square->scale = target.scale;
    square->color = color;
    square->blocky = blocky;
    return true;
}

int32_t CellCoverage(int64_t lo, int64_t hi, int64_t cell, int32_t scale)
{
    return SpanCoverage(COVERAGE_ONE, lo, hi, CellStart(cell, scale), CellStart(cell + 1, scale));
}

uint32_t ShadeColor(uint32_t color, int32_t shade)
{
    const uint8_t *scaled = percentage_map[shade];
    return static_cast<uint32_t>(scaled[color & 0xFF]) |
           static_cast<uint32_t>(scaled[(color >> 8) & 0xFF]) << 8 |
           static_cast<uint32_t>(scaled[(color >> 16) & 0xFF]) << 16 |
           static_cast<uint32_t>(scaled[color >> 24]) << 24;
}

uint32_t OpaqueWord(uint32_t color, int32_t shade)
{
    return shade >= SHADE_OPAQUE ? color : ShadeColor(color, shade);
}

// Returns the pixel brightened by a quarter of the shaded colour, each byte saturating.
static uint32_t AddGlow(uint32_t pixel, uint32_t shaded)
{
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const uint8_t destination = static_cast<uint8_t>(pixel >> shift);
        const uint8_t contribution = static_cast<uint8_t>(shaded >> shift);
        result |= static_cast<uint32_t>(additive_map[destination][contribution]) << shift;
    }
    return result;
}

// Blends one row of a block of columns; colCov holds the columns' coverages.
static void DrawRowSpan_C(uint32_t *pixel, int32_t count, int32_t rowCov, uint32_t color,
                          bool blocky)
{
    for (int32_t i = 0; i < count; i++) {
        const int32_t shade = ShadeOf(colCov[i], rowCov);
        if (blocky) {
            // The old pixel is discarded: visited pixels of no coverage turn black.
            pixel[i] = OpaqueWord(color, shade);
        } else {
            pixel[i] = AddGlow(pixel[i], ShadeColor(color, shade));
        }
    }
}

void DrawSquare_C(const SquareOnFrame &square)
{
    for (int64_t blockFirst = square.colFirst; blockFirst <= square.colLast;
         blockFirst += COLUMN_BUFFER_SIZE) {
        const int64_t blockLast = std::min(blockFirst + COLUMN_BUFFER_SIZE - 1, square.colLast);
        const int32_t count = static_cast<int32_t>(blockLast - blockFirst + 1);
        for (int32_t i = 0; i < count; i++)
            colCov[i] = CellCoverage(square.x0, square.x1, blockFirst + i, square.scale);
        for (int64_t y = square.rowFirst; y <= square.rowLast; y++) {
            const int32_t rowCov = CellCoverage(square.y0, square.y1, y, square.scale);
            uint32_t *pixel = square.corner + static_cast<ptrdiff_t>(blockFirst - square.colFirst) +
                              static_cast<ptrdiff_t>(y - square.rowFirst) * square.pitch;
            DrawRowSpan_C(pixel, count, rowCov, square.color, square.blocky);
        }
    }
}

void DrawItems_C(const _item *const *spots, int32_t count)
{
    const bool blocky = IsFrameBlocky();
    for (int32_t i = 0; i < count; i++) {
        SquareOnFrame square;
        if (PlaceSquareOnFrame(*spots[i], CurrentFrameTarget(), blocky, &square))
            DrawSquare_C(square);
    }
}

void DrawItems(const _item *const *spots, int32_t count)
{
    CurrentDrawRoutines().drawItems(spots, count);
}

void DrawItem(const _item *s)
{
    DrawItems(&s, 1);
}

} // namespace vorbel
