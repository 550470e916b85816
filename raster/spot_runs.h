// raster/spot_runs.h - one spot's square as runs of cells of equal coverage along each axis.
// Along a column or row axis the coverage is full everywhere but in the one or two cells at
// each edge and the margin, so an axis is a few runs (margin, edge, full inside, edge,
// margin) and a pixel's shade is the same for every pixel of a run of columns within a run
// of rows. The band drawer places every spot of a frame once and then draws runs.
#pragma once

#include "raster/frame_target.h"
#include "raster/spot_square.h"
#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

constexpr int32_t AXIS_RUNS_MAX = 8; // runs of one axis; a square needs at most 7

// Distances below this have a tabled reciprocal; the scene's spots lie within 512 of the
// viewer.
constexpr int32_t TABLED_DISTANCES = 1024;
// Corner coordinates below this in magnitude keep the projection's dividend (the coordinate
// times 2^18) below 2^30.
constexpr int32_t TABLED_COORDINATE_LIMIT = 4096;
constexpr uint32_t PROJECTION_DIVIDEND_BITS = 30;
// Cells up to this wide have reciprocals; a partly covered cell's dividend (covered units
// times 1024) then stays below 2^22.
constexpr int64_t WIDEST_TABLED_CELL = 4096;
constexpr uint32_t COVERAGE_DIVIDEND_BITS = 22;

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

// A spot's square inside the frame, split into runs; positions are frame columns and rows.
struct SpotRuns {
    int32_t colFirst, rowFirst; // the first drawn column and row
    int32_t colCount, rowCount; // drawn columns and rows, at least 1 each
    uint32_t color;             // the spot's colour word
    AxisRuns columns, rows;
};

// What placing a spot gave.
enum class SpotPlacement : int32_t {
    NOTHING, // nothing to draw: behind the viewer, off the frame, or a glow of no coverage
    RUNS,    // the square as runs
    UNSPLIT, // more runs than AxisRuns holds: only rowFirst and rowCount are set
};

// Returns whether squares can be split at this scale: not where pixel cells can be narrower
// than two screen units and coverage changes cell by cell.
bool IsScaleSplittable(int32_t scale);

// Makes ready the tables of the target's scale (splittable); call before placing spots.
void PrepareSpotRuns(const FrameTarget &target);

// Projects s and splits the part of its square inside the frame of target into runs, drawn
// opaque or glowing; glowing squares lose their uncovered ends, which a glow leaves unchanged.
SpotPlacement PlaceSpotRuns(const _item &s, const FrameTarget &target, bool blocky, SpotRuns *spot);

} // namespace vorbel
