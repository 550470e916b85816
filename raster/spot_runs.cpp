// raster/spot_runs.cpp - projects spots and splits their squares into runs of equal coverage.
// Cell bounds grow with the cell number, so the fully covered cells of an axis (start at or
// after the square's edge, end at or before its other edge) are one unbroken range: only the
// cells from each end up to the first full one are worked out, the rest is one run.
//
// Placing runs for every spot of every frame, the divisions of the projection and of the
// coverage would cost more than the arithmetic around them. Both divide small non-negative
// numbers, so multiplications by exact reciprocals (raster/reciprocal.h) take their place:
// a table of them for the distances of the scene, and one for each of the two widths that
// pixel cells of a frame have (2^18 / scale rounded down or up). Numbers outside those
// ranges are divided. Owns the table of cell starts and the cell widths' reciprocals at the
// scale of the current frame.
#include "raster/spot_runs.h"

#include "raster/reciprocal.h"
#include "raster/spot_raster.h"

namespace vorbel {

// Cells narrower than two screen units count as uncovered, which would break the run of full
// cells in the middle of a span. They exist only from 2^18 / scale < 2 on, above this scale.
constexpr int32_t LARGEST_SCALE_OF_WHOLE_CELLS = 131072;

// Cell starts are 64-bit divisions by the scale, a dozen for every spot; the table keeps
// those of the cells up to this far from the middle (frames up to 16384 pixels across).
constexpr int32_t CELL_TABLE_REACH = 8192;

// The reciprocals of the distances 0..TABLED_DISTANCES-1 (0 unused).
struct DistanceReciprocals {
    Reciprocal of[TABLED_DISTANCES];
};

constexpr DistanceReciprocals MakeDistanceReciprocals()
{
    DistanceReciprocals table = {};
    for (uint32_t d = 1; d < TABLED_DISTANCES; d++)
        table.of[d] = ReciprocalOf(d, PROJECTION_DIVIDEND_BITS);
    return table;
}

constexpr DistanceReciprocals DISTANCE_RECIPROCALS = MakeDistanceReciprocals();

// CellStart of cells -cellTableReach..cellTableReach at scale cellTableScale; a frame's
// cells lie within its scale of the middle, so the table reaches scale + 1 at most.
static int32_t cellTable[2 * CELL_TABLE_REACH + 1];
static int32_t cellTableScale = 0; // none built yet
static int32_t cellTableReach = 0;
// Every cell at that scale is narrowCell or narrowCell + 1 units wide; their reciprocals,
// when they are tabled.
static int64_t narrowCell = 0;
static bool cellWidthsTabled = false;
static Reciprocal cellWidthReciprocals[2];

// The cells of the current frame, relative to its middle as the projection counts them.
struct FrameCells {
    int32_t halfWidth, halfHeight; // the frame's middle column and row
    int64_t colMin, colMax;        // its first and last column
    int64_t rowMin, rowMax;        // its first and last row
};
static FrameCells frameCells;

bool IsScaleSplittable(int32_t scale)
{
    return scale <= LARGEST_SCALE_OF_WHOLE_CELLS;
}

void PrepareSpotRuns(const FrameTarget &target)
{
    frameCells.halfWidth = target.width / 2;
    frameCells.halfHeight = target.height / 2;
    frameCells.colMin = -frameCells.halfWidth;
    frameCells.colMax = target.width - 1 - frameCells.halfWidth;
    frameCells.rowMin = -frameCells.halfHeight;
    frameCells.rowMax = target.height - 1 - frameCells.halfHeight;
    const int32_t scale = target.scale;
    if (scale == cellTableScale)
        return;
    cellTableReach = scale < CELL_TABLE_REACH ? scale + 1 : CELL_TABLE_REACH;
    for (int32_t cell = -cellTableReach; cell <= cellTableReach; cell++) {
        // Within the reach |cell| <= scale + 1, so the start is at most 2^18 + 2^18 / scale.
        cellTable[cell + CELL_TABLE_REACH] = static_cast<int32_t>(CellStart(cell, scale));
    }
    // Cell c ends where c + 1 starts: trunc((c + 1) 2^18 / scale) - trunc(c 2^18 / scale),
    // on either side of the middle the floor or the ceiling of 2^18 / scale.
    narrowCell = PROJECTION_ONE / scale;
    cellWidthsTabled = narrowCell + 1 <= WIDEST_TABLED_CELL;
    if (cellWidthsTabled) {
        for (int32_t k = 0; k < 2; k++)
            cellWidthReciprocals[k] =
                ReciprocalOf(static_cast<uint32_t>(narrowCell + k), COVERAGE_DIVIDEND_BITS);
    }
    cellTableScale = scale;
}

// Returns CellStart(cell) at the scale of the cell table, from the table where it reaches.
static int64_t StartOfCell(int64_t cell)
{
    if (cell >= -cellTableReach && cell <= cellTableReach)
        return cellTable[cell + CELL_TABLE_REACH];
    return CellStart(cell, cellTableScale);
}

// Returns the coverage, as SpanCoverage gives it, of a cell width screen units wide (at least
// two) of which covered units (fewer than width) lie inside the span.
static int32_t PartialCoverage(int64_t covered, int64_t width)
{
    const uint64_t which = static_cast<uint64_t>(width - narrowCell);
    if (cellWidthsTabled && which <= 1)
        return static_cast<int32_t>(
            DivideBy(static_cast<uint32_t>(covered * COVERAGE_ONE), cellWidthReciprocals[which]));
    return static_cast<int32_t>(covered * COVERAGE_ONE / width);
}

// Returns the coverage, as SpanCoverage gives it, of the cell [a, b] (at least two units wide)
// by the span [lo, hi]. The cell is fully covered when the overlap is the whole cell.
static int32_t CoverageOfCell(int64_t lo, int64_t hi, int64_t a, int64_t b)
{
    if (a > hi || b < lo)
        return 0;
    if (lo <= a && hi >= b)
        return COVERAGE_ONE;
    return PartialCoverage((hi < b ? hi : b) - (lo > a ? lo : a), b - a);
}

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

// Splits the cells first..last of one axis, covered by the span [lo, hi], into runs cell by
// cell from both ends; returns false if they need more runs than AxisRuns holds.
static bool SplitCellByCell(int64_t lo, int64_t hi, int64_t first, int64_t last, AxisRuns *axis)
{
    axis->count = 0;
    int64_t fullFirst = first;
    for (int64_t start = StartOfCell(first); fullFirst <= last; fullFirst++) {
        const int64_t end = StartOfCell(fullFirst + 1);
        const int32_t coverage = CoverageOfCell(lo, hi, start, end);
        if (coverage == COVERAGE_ONE)
            break;
        if (!AppendRun(axis, coverage, 1))
            return false;
        start = end;
    }
    if (fullFirst > last)
        return true;
    // The trailing cells, found from the end backwards and kept to be appended in order.
    int32_t trailing[AXIS_RUNS_MAX];
    int32_t trailingCount = 0;
    int64_t fullLast = last;
    for (int64_t end = StartOfCell(last + 1); fullLast > fullFirst; fullLast--) {
        const int64_t start = StartOfCell(fullLast);
        const int32_t coverage = CoverageOfCell(lo, hi, start, end);
        if (coverage == COVERAGE_ONE)
            break;
        if (trailingCount == AXIS_RUNS_MAX)
            return false;
        trailing[trailingCount++] = coverage;
        end = start;
    }
    if (!AppendRun(axis, COVERAGE_ONE, static_cast<int32_t>(fullLast - fullFirst + 1)))
        return false;
    while (trailingCount > 0) {
        if (!AppendRun(axis, trailing[--trailingCount], 1))
            return false;
    }
    return true;
}

// Drops the uncovered runs at both ends of axis; returns how many cells were dropped at the
// start and takes all dropped cells off cells.
static int32_t TrimUncoveredEnds(AxisRuns *axis, int32_t *cells)
{
    while (axis->count > 0 && axis->runs[axis->count - 1].coverage == 0)
        *cells -= axis->runs[--axis->count].length;
    int32_t dropped = 0, leading = 0;
    while (leading < axis->count && axis->runs[leading].coverage == 0)
        dropped += axis->runs[leading++].length;
    for (int32_t k = leading; k < axis->count; k++)
        axis->runs[k - leading] = axis->runs[k];
    axis->count -= leading;
    *cells -= dropped;
    return dropped;
}

// One axis of a square: the span that covers it and the visited cells inside the frame.
struct AxisSpan {
    int64_t lo, hi;      // the square's edges, screen units
    int64_t first, last; // visited cells inside the frame
};

// The cells of one axis to draw, as runs.
struct AxisDrawn {
    int64_t first;  // the first cell drawn
    int32_t count;  // cells drawn; 0 when a glow covers none
    AxisRuns *runs; // where the runs go: the placed square's
};

// Splits one axis cell by cell from both ends; a glow drops the uncovered ends. Returns false
// if the axis needs more runs than AxisRuns holds.
static bool SplitAxisCellByCell(const AxisSpan &span, bool blocky, AxisDrawn *axis)
{
    if (!SplitCellByCell(span.lo, span.hi, span.first, span.last, axis->runs))
        return false;
    axis->first = span.first;
    axis->count = static_cast<int32_t>(span.last - span.first + 1);
    if (!blocky)
        axis->first += TrimUncoveredEnds(axis->runs, &axis->count);
    return true;
}

// Adds a run to the end of axis, which has room for the five runs of SplitAxis.
static void PushRun(AxisRuns *axis, int32_t coverage, int64_t length)
{
    axis->runs[axis->count++] = {coverage, static_cast<int32_t>(length)};
}

// Splits one axis into runs; a glow drops the uncovered ends, which it would leave unchanged.
// Returns false if the axis needs more runs than AxisRuns holds. The full cells are those
// from the first that starts at or after lo to the last that ends at or before hi. Before
// them, the one cell that holds lo is partly covered and the cells before it end before lo,
// uncovered; after them likewise around hi. So an axis with a full cell is at most five runs:
// uncovered, partly covered, full, partly covered, uncovered. Runs of equal coverage may
// stand side by side; they draw the same pixels as one.
static bool SplitAxis(const AxisSpan &span, bool blocky, AxisDrawn *axis)
{
    const int64_t lo = span.lo, hi = span.hi, first = span.first, last = span.last;
    if (first < -cellTableReach || last + 1 > cellTableReach)
        return SplitAxisCellByCell(span, blocky, axis);
    const int32_t *start = cellTable + CELL_TABLE_REACH;
    int64_t fullFirst = first, fullLast = last;
    while (fullFirst <= last && start[fullFirst] < lo)
        fullFirst++;
    while (fullLast >= fullFirst && start[fullLast + 1] > hi)
        fullLast--;
    if (fullFirst > fullLast)
        return SplitAxisCellByCell(span, blocky, axis);
    AxisRuns *runs = axis->runs;
    runs->count = 0;
    int64_t from = fullFirst, to = fullLast;
    if (fullFirst > first) {
        // The cell before the first full one begins before lo and ends at or after it.
        const int32_t head =
            PartialCoverage(start[fullFirst] - lo, start[fullFirst] - start[fullFirst - 1]);
        if (blocky && fullFirst - 1 > first)
            PushRun(runs, 0, fullFirst - 1 - first);
        if (blocky || head > 0) {
            PushRun(runs, head, 1);
            from = blocky ? first : fullFirst - 1;
        }
    }
    PushRun(runs, COVERAGE_ONE, fullLast - fullFirst + 1);
    if (fullLast < last) {
        // The cell after the last full one begins at or before hi and ends after it.
        const int32_t tail =
            PartialCoverage(hi - start[fullLast + 1], start[fullLast + 2] - start[fullLast + 1]);
        if (blocky || tail > 0) {
            PushRun(runs, tail, 1);
            to = blocky ? last : fullLast + 1;
        }
        if (blocky && last > fullLast + 1)
            PushRun(runs, 0, last - fullLast - 1);
    }
    axis->first = from;
    axis->count = static_cast<int32_t>(to - from + 1);
    return true;
}

// Returns coordinate x 2^18 / distance, truncated toward zero, through its reciprocal.
static int64_t ProjectByReciprocal(int32_t coordinate, Reciprocal distance)
{
    const uint32_t magnitude = static_cast<uint32_t>(coordinate < 0 ? -coordinate : coordinate);
    const int64_t quotient = DivideBy(magnitude * static_cast<uint32_t>(PROJECTION_ONE), distance);
    return coordinate < 0 ? -quotient : quotient;
}

// Returns whether a corner coordinate's projection has a tabled reciprocal.
static bool IsTabledCoordinate(int32_t coordinate)
{
    return coordinate > -TABLED_COORDINATE_LIMIT && coordinate < TABLED_COORDINATE_LIMIT;
}

// Returns the square of s (in front of the viewer) projected at scale, as ProjectSquare does.
static ProjectedSquare ProjectSquareQuickly(const _item &s, int32_t scale)
{
    const int32_t d = VIEWER_DEPTH - s.z;
    const int32_t half = s.size / 2;
    const int32_t left = s.x - half, right = s.x + s.size - half;
    const int32_t top = s.y - half, bottom = s.y + s.size - half;
    if (d >= TABLED_DISTANCES || !IsTabledCoordinate(left) || !IsTabledCoordinate(right) ||
        !IsTabledCoordinate(top) || !IsTabledCoordinate(bottom))
        return ProjectSquare(s, scale);
    const Reciprocal distance = DISTANCE_RECIPROCALS.of[d];
    ProjectedSquare q;
    q.x0 = ProjectByReciprocal(left, distance);
    q.y0 = ProjectByReciprocal(top, distance);
    q.x1 = ProjectByReciprocal(right, distance);
    q.y1 = ProjectByReciprocal(bottom, distance);
    FindVisitedCells(&q, scale);
    return q;
}

SpotPlacement PlaceSpotRuns(const _item &s, const FrameTarget &target, bool blocky, SpotRuns *spot)
{
    if (s.z >= VIEWER_DEPTH)
        return SpotPlacement::NOTHING;
    const ProjectedSquare q = ProjectSquareQuickly(s, target.scale);
    const FrameCells &frame = frameCells;
    const AxisSpan columns = {q.x0, q.x1, q.px0 > frame.colMin ? q.px0 : frame.colMin,
                              q.px1 < frame.colMax ? q.px1 : frame.colMax};
    const AxisSpan rows = {q.y0, q.y1, q.py0 > frame.rowMin ? q.py0 : frame.rowMin,
                           q.py1 - 1 < frame.rowMax ? q.py1 - 1 : frame.rowMax};
    if (columns.first > columns.last || rows.first > rows.last)
        return SpotPlacement::NOTHING;
    AxisDrawn drawnColumns = {0, 0, &spot->columns}, drawnRows = {0, 0, &spot->rows};
    if (!SplitAxis(columns, blocky, &drawnColumns) || !SplitAxis(rows, blocky, &drawnRows)) {
        spot->rowFirst = static_cast<int32_t>(rows.first + frame.halfHeight);
        spot->rowCount = static_cast<int32_t>(rows.last - rows.first + 1);
        return SpotPlacement::UNSPLIT;
    }
    if (drawnColumns.count == 0 || drawnRows.count == 0)
        return SpotPlacement::NOTHING;
    spot->colFirst = static_cast<int32_t>(drawnColumns.first + frame.halfWidth);
    spot->rowFirst = static_cast<int32_t>(drawnRows.first + frame.halfHeight);
    spot->colCount = drawnColumns.count;
    spot->rowCount = drawnRows.count;
    spot->color = s.color;
    return SpotPlacement::RUNS;
}

} // namespace vorbel
