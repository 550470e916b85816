// raster/draw_path.h - which routines sort and draw the spots: the plain reference or a
// faster path that gives the same pixels.
#pragma once

#include "scene/spot_field.h"

#include <cstddef>
#include <cstdint>

namespace vorbel {

// The ways of drawing a frame, all giving the same pixels.
enum class DrawPath : int32_t {
    PLAIN, // spot by spot, pixel by pixel through the blend tables, and the exchange sort:
           // the reference
    SPANS, // band by band, runs of equal coverage as whole words, and the grouped sort; any CPU
    SSE2,  // SPANS with the rows drawn 16 bytes at a time; CPUs with SSE2
    AVX2,  // SSE2 with rows of more than 8 pixels drawn 32 bytes at a time; CPUs with AVX2
};

constexpr int32_t DRAW_PATH_COUNT = 4;

// The routines of one draw path, called through this table so that no loop asks which.
struct DrawRoutines {
    void (*sortItems)(); // fills _draw_spots
    // draws count spots one after another, spots[0] first
    void (*drawItems)(const _item *const *spots, int32_t count);
    // blends rows of pixels with one row of glow words, asking for rows ahead if prefetch
    void (*addGlowRows)(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *glow,
                        int32_t count, bool prefetch);
    // copies one row of words into rows of pixels, asking for rows ahead if prefetch
    void (*copyRows)(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *words,
                     int32_t count, bool prefetch);
};

// Returns the routines of the path in force.
const DrawRoutines &CurrentDrawRoutines();

// Returns the path in force.
DrawPath CurrentDrawPath();

// Returns whether this build and this CPU can run path.
bool IsDrawPathAvailable(DrawPath path);

// Returns the fastest path this build and this CPU can run.
DrawPath BestDrawPath();

// Puts path in force if it is available (tests and benchmarks); returns whether it was.
bool SelectDrawPath(DrawPath path);

// Puts the best path in force on the first call; later calls keep the path in force.
void ChooseDrawPath();

// Returns the path's short name: "plain", "spans", "sse2" or "avx2".
const char *DrawPathName(DrawPath path);

} // namespace vorbel
