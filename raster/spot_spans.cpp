// raster/spot_spans.cpp - draws a projected square in runs of pixels that share one shade.
// The shade of a pixel depends only on its column's and its row's coverage, and along each
// axis the coverage is full everywhere but in the one or two cells at each edge and the
// margin. Each axis of the square is therefore a few runs of equal coverage (margin, edge,
// full inside, edge, margin). For each run of rows the drawer works out once what every
// pixel of such a row becomes (Blocky) or gains (glow), and then copies or adds that row of
// words into each row of the run; the glow's saturating add goes through the current path's
// row routine. That gives the same bytes as blending each pixel through the tables. Frames
// of a scale whose cells can be narrower than two screen units, where the coverage changes
// cell by cell, go to the plain drawer. Owns the row of words being drawn and a table of the
// cell starts at the scale of the current frame.
#include "raster/draw_path.h"
#include "raster/pixel_rows.h"
#include "raster/spot_raster.h"
#include "raster/spot_square.h"

#include <cstring>

namespace vorbel {

constexpr int32_t AXIS_RUNS_MAX = 8;         // runs of one axis; a square needs at most 7
constexpr int32_t ROW_WORDS_MAX = 4096;      // columns of a square drawn at a time
constexpr uint32_t GLOW_BYTES = 0x3F3F3F3Fu; // a quarter of a shaded byte fits in six bits

// Cells narrower than two screen units count as uncovered, which would break the run of full
// cells in the middle of a span. They exist only from 2^18 / scale < 2 on, above this scale.
constexpr int32_t LARGEST_SCALE_OF_WHOLE_CELLS = 131072;

// Cell starts are 64-bit divisions by the scale, a few dozen for every spot; the table keeps
// those of the cells up to this far from the middle (frames up to 16384 pixels across).
constexpr int32_t CELL_TABLE_REACH = 8192;

// CellStart of cells -cellTableReach..cellTableReach at scale cellTableScale; a frame's
// cells lie within its scale of the middle, so the table reaches scale + 1 at most.
static int32_t cellTable[2 * CELL_TABLE_REACH + 1];
static int32_t cellTableScale = 0; // none built yet
static int32_t cellTableReach = 0;

// What each pixel of a row of the block being drawn becomes or gains.
static uint32_t rowWords[ROW_WORDS_MAX];

// A run of neighbouring cells (columns or rows) of equal coverage.
struct CoverageRun {
    int32_t coverage; // 0..1024
    int32_t length;   // cells
};

// The visited cells of one axis of the square, as runs from the first to the last.
struct AxisRuns {
    int32_t count;
    CoverageRun runs[AXIS_RUNS_MAX];
};

// Adds a run of length cells to the end of axis, joined to the last run if it has the same
// coverage; returns false when axis is full.
static bool AppendRun(AxisRuns *axis, int32_t coverage, int32_t length)
{
    if (axis->count > 0 && axis->runs[axis->count - 1].coverage == coverage) {
        axis->runs[axis->count - 1].length += length;
        return true;
    }
    if (axis->count == AXIS_RUNS_MAX)
        return false;
    axis->runs[axis->count++] = {coverage, length};
    return true;
}

// Fills the cell table for scale, unless it holds that scale already.
static void PrepareCellTable(int32_t scale)
{
    if (scale == cellTableScale)
        return;
    cellTableReach = scale < CELL_TABLE_REACH ? scale + 1 : CELL_TABLE_REACH;
    for (int32_t cell = -cellTableReach; cell <= cellTableReach; cell++) {
        // Within the reach |cell| <= scale + 1, so the start is at most 2^18 + 2^18 / scale.
        cellTable[cell + CELL_TABLE_REACH] = static_cast<int32_t>(CellStart(cell, scale));
    }
    cellTableScale = scale;
}

// Returns CellStart(cell) at the scale of the cell table, from the table where it reaches.
static int64_t TabledCellStart(int64_t cell)
{
    if (cell >= -cellTableReach && cell <= cellTableReach)
        return cellTable[cell + CELL_TABLE_REACH];
    return CellStart(cell, cellTableScale);
}

// Returns the coverage of cell by the span [lo, hi] at the scale of the cell table.
static int32_t TabledCellCoverage(int64_t lo, int64_t hi, int64_t cell)
{
    return SpanCoverage(COVERAGE_ONE, lo, hi, TabledCellStart(cell), TabledCellStart(cell + 1));
}

// Splits the cells first..last of one axis, covered by the span [lo, hi], into runs; returns
// false if they need more runs than AxisRuns holds. Cell bounds grow with the cell number, so
// the fully covered cells (start at or after lo, end at or before hi) are one unbroken range:
// only the cells from each end up to the first full one are worked out.
static bool SplitIntoRuns(int64_t lo, int64_t hi, int64_t first, int64_t last, AxisRuns *axis)
{
    axis->count = 0;
    int64_t fullFirst = first;
    for (; fullFirst <= last; fullFirst++) {
        const int32_t coverage = TabledCellCoverage(lo, hi, fullFirst);
        if (coverage == COVERAGE_ONE)
            break;
        if (!AppendRun(axis, coverage, 1))
            return false;
    }
    if (fullFirst > last)
        return true;
    // The trailing cells, found from the end backwards and kept to be appended in order.
    int32_t trailing[AXIS_RUNS_MAX];
    int32_t trailingCount = 0;
    int64_t fullLast = last;
    for (; fullLast > fullFirst; fullLast--) {
        const int32_t coverage = TabledCellCoverage(lo, hi, fullLast);
        if (coverage == COVERAGE_ONE)
            break;
        if (trailingCount == AXIS_RUNS_MAX)
            return false;
        trailing[trailingCount++] = coverage;
    }
    if (!AppendRun(axis, COVERAGE_ONE, static_cast<int32_t>(fullLast - fullFirst + 1)))
        return false;
    while (trailingCount > 0) {
        if (!AppendRun(axis, trailing[--trailingCount], 1))
            return false;
    }
    return true;
}

// Returns what the glow adds to each byte of a pixel at this shade: a quarter of the shaded
// colour byte, rounded down, as additive_map adds it.
static uint32_t GlowWord(uint32_t color, int32_t shade)
{
    return (ShadeColor(color, shade) >> 2) & GLOW_BYTES;
}

// Drops the uncovered runs at both ends of axis; returns how many cells were dropped at the
// start. A glowing pixel of no coverage gains nothing, so such cells need not be visited.
static int32_t TrimUncoveredEnds(AxisRuns *axis)
{
    while (axis->count > 0 && axis->runs[axis->count - 1].coverage == 0)
        axis->count--;
    int32_t dropped = 0, leading = 0;
    while (leading < axis->count && axis->runs[leading].coverage == 0)
        dropped += axis->runs[leading++].length;
    for (int32_t k = leading; k < axis->count; k++)
        axis->runs[k - leading] = axis->runs[k];
    axis->count -= leading;
    return dropped;
}

// Fills block with the part of columns that lies in cells first..first+count-1.
static void ClipRunsToBlock(const AxisRuns &columns, int64_t first, int64_t count, AxisRuns *block)
{
    block->count = 0;
    int64_t runFirst = 0;
    for (int32_t k = 0; k < columns.count; k++) {
        const int64_t runEnd = runFirst + columns.runs[k].length;
        const int64_t from = runFirst > first ? runFirst : first;
        const int64_t to = runEnd < first + count ? runEnd : first + count;
        if (from < to)
            block->runs[block->count++] = {columns.runs[k].coverage,
                                           static_cast<int32_t>(to - from)};
        runFirst = runEnd;
    }
}

// Fills rowWords with what each pixel of a row of coverage rowCov becomes (Blocky) or gains
// (glow), column run by column run.
static void MakeRowWords(const AxisRuns &columns, int32_t rowCov, const SquareOnFrame &square)
{
    uint32_t *word = rowWords;
    for (int32_t k = 0; k < columns.count; k++) {
        const int32_t shade = ShadeOf(columns.runs[k].coverage, rowCov);
        const uint32_t value =
            square.blocky ? OpaqueWord(square.color, shade) : GlowWord(square.color, shade);
        for (int32_t i = 0; i < columns.runs[k].length; i++)
            *word++ = value;
    }
}

// Copies the row of words into rows rows of count pixels, pitch pixels apart.
static void CopyRows(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, int32_t count)
{
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(count);
    for (int32_t r = 0; r < rows; r++) {
        if (r + PREFETCH_ROWS_AHEAD < rows)
            PrefetchPixels(pixel + (r + PREFETCH_ROWS_AHEAD) * pitch, count);
        std::memcpy(pixel + r * pitch, rowWords, bytes);
    }
}

// Draws the columns of one block, whose first pixel of the first row is corner, run of rows
// by run of rows.
static void DrawBlock(const SquareOnFrame &square, uint32_t *corner, const AxisRuns &columns,
                      int32_t count, const AxisRuns &rows, const DrawRoutines &routines)
{
    uint32_t *runCorner = corner;
    for (int32_t r = 0; r < rows.count; r++) {
        const int32_t length = rows.runs[r].length;
        MakeRowWords(columns, rows.runs[r].coverage, square);
        if (square.blocky)
            CopyRows(runCorner, square.pitch, length, count);
        else
            routines.addGlowRows(runCorner, square.pitch, length, rowWords, count);
        // Moved on only while rows remain, so the pointer never leaves the frame.
        if (r + 1 < rows.count)
            runCorner += length * square.pitch;
    }
}

void DrawSquareInSpans(const SquareOnFrame &square)
{
    if (square.scale > LARGEST_SCALE_OF_WHOLE_CELLS) {
        DrawSquare_C(square);
        return;
    }
    PrepareCellTable(square.scale);
    AxisRuns columns, rows;
    if (!SplitIntoRuns(square.x0, square.x1, square.colFirst, square.colLast, &columns) ||
        !SplitIntoRuns(square.y0, square.y1, square.rowFirst, square.rowLast, &rows)) {
        DrawSquare_C(square);
        return;
    }
    uint32_t *corner = square.corner;
    if (!square.blocky) {
        corner += TrimUncoveredEnds(&columns);
        corner += TrimUncoveredEnds(&rows) * square.pitch;
    }
    int64_t width = 0;
    for (int32_t k = 0; k < columns.count; k++)
        width += columns.runs[k].length;
    const DrawRoutines &routines = CurrentDrawRoutines();
    for (int64_t first = 0; first < width; first += ROW_WORDS_MAX) {
        const int64_t count = width - first < ROW_WORDS_MAX ? width - first : ROW_WORDS_MAX;
        AxisRuns block;
        ClipRunsToBlock(columns, first, count, &block);
        DrawBlock(square, corner + first, block, static_cast<int32_t>(count), rows, routines);
    }
}

} // namespace vorbel
