// raster/spot_spans.cpp - draws a projected square in runs of pixels that share one shade.
// The shade of a pixel depends only on its column's and its row's coverage, and along each
// axis the coverage is full everywhere but in the one or two cells at each edge and the
// margin. Each axis of the square is therefore a few runs of equal coverage (margin, edge,
// full inside, edge, margin). For each run of rows the drawer works out once what every
// pixel of such a row becomes (Blocky) or gains (glow), and then copies or adds that row of
// words into each row of the run; the glow's saturating add goes through the current path's
// row routine. That gives the same bytes as blending each pixel through the tables. Frames
// of a scale whose cells can be narrower than two screen units, where the coverage changes
// cell by cell, go to the plain drawer. Owns the row of words being drawn.
#include "raster/draw_path.h"
#include "raster/spot_square.h"

#include <algorithm>
#include <cstring>

namespace vorbel {

constexpr int32_t AXIS_RUNS_MAX = 8;         // runs of one axis; a square needs at most 7
constexpr int32_t ROW_WORDS_MAX = 4096;      // columns of a square drawn at a time
constexpr uint32_t GLOW_BYTES = 0x3F3F3F3Fu; // a quarter of a shaded byte fits in six bits

// Cells narrower than two screen units count as uncovered, which would break the run of full
// cells in the middle of a span. They exist only from 2^18 / scale < 2 on, above this scale.
constexpr int32_t LARGEST_SCALE_OF_WHOLE_CELLS = 131072;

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

// Splits the cells first..last of one axis, covered by the span [lo, hi], into runs; returns
// false if they need more runs than AxisRuns holds. Cell bounds grow with the cell number, so
// the fully covered cells (start at or after lo, end at or before hi) are one unbroken range:
// only the cells from each end up to the first full one are worked out.
static bool SplitIntoRuns(int64_t lo, int64_t hi, int64_t first, int64_t last, int32_t scale,
                          AxisRuns *axis)
{
    axis->count = 0;
    int64_t fullFirst = first;
    for (; fullFirst <= last; fullFirst++) {
        const int32_t coverage = CellCoverage(lo, hi, fullFirst, scale);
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
        const int32_t coverage = CellCoverage(lo, hi, fullLast, scale);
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

// Fills rowWords with what each pixel of columns first..first+count-1 (counted from the
// square's first column) becomes (Blocky) or gains (glow) in a row of coverage rowCov;
// returns whether any word is not zero.
static bool MakeRowWords(const AxisRuns &columns, int32_t rowCov, const SquareOnFrame &square,
                         int64_t first, int32_t count)
{
    uint32_t any = 0;
    int64_t runFirst = 0;
    for (int32_t k = 0; k < columns.count; k++) {
        const int64_t runEnd = runFirst + columns.runs[k].length;
        const int64_t from = runFirst > first ? runFirst : first;
        const int64_t to = runEnd < first + count ? runEnd : first + count;
        runFirst = runEnd;
        if (from >= to)
            continue;
        const int32_t shade = ShadeOf(columns.runs[k].coverage, rowCov);
        const uint32_t word =
            square.blocky ? OpaqueWord(square.color, shade) : GlowWord(square.color, shade);
        any |= word;
        std::fill(rowWords + (from - first), rowWords + (to - first), word);
    }
    return any != 0;
}

// Draws the rows of one block of columns, run of rows by run of rows.
static void DrawBlock(const SquareOnFrame &square, const AxisRuns &columns, const AxisRuns &rows,
                      int64_t first, int32_t count, const DrawRoutines &routines)
{
    const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(count);
    int64_t y = 0;
    for (int32_t r = 0; r < rows.count; r++) {
        const int64_t runEnd = y + rows.runs[r].length;
        const bool changes = MakeRowWords(columns, rows.runs[r].coverage, square, first, count);
        for (; y < runEnd; y++) {
            uint32_t *pixel = square.corner + static_cast<ptrdiff_t>(first) +
                              static_cast<ptrdiff_t>(y) * square.pitch;
            // Opaque rows take their words as they are; glow that adds nothing is skipped.
            if (square.blocky)
                std::memcpy(pixel, rowWords, rowBytes);
            else if (changes)
                routines.addGlowRow(pixel, rowWords, count);
        }
    }
}

void DrawSquareInSpans(const SquareOnFrame &square)
{
    AxisRuns columns, rows;
    if (square.scale > LARGEST_SCALE_OF_WHOLE_CELLS ||
        !SplitIntoRuns(square.x0, square.x1, square.colFirst, square.colLast, square.scale,
                       &columns) ||
        !SplitIntoRuns(square.y0, square.y1, square.rowFirst, square.rowLast, square.scale,
                       &rows)) {
        DrawSquare_C(square);
        return;
    }
    const DrawRoutines &routines = CurrentDrawRoutines();
    const int64_t width = square.colLast - square.colFirst + 1;
    for (int64_t first = 0; first < width; first += ROW_WORDS_MAX) {
        const int64_t left = width - first;
        DrawBlock(square, columns, rows, first,
                  static_cast<int32_t>(left < ROW_WORDS_MAX ? left : ROW_WORDS_MAX), routines);
    }
}

} // namespace vorbel
