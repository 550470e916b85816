// raster/spot_raster.h - drawing one view-space spot as an anti-aliased square.
#pragma once

#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

// Returns how much of the cell [cellLo, cellHi] the span [lo, hi] covers, as a share of
// fullCoverage (what a wholly covered cell gets). Inline: the span drawer works it out for a
// dozen cells of every spot.
inline int32_t SpanCoverage(int32_t fullCoverage, int64_t lo, int64_t hi, int64_t cellLo,
                            int64_t cellHi)
{
    if (cellLo > hi || cellHi < lo)
        return 0;
    const int64_t l = lo > cellLo ? lo : cellLo;
    const int64_t h = hi < cellHi ? hi : cellHi;
    // NOTE: cells of one unit or less count as uncovered; tested before the full cover.
    if (cellHi - cellLo <= 1)
        return 0;
    if (cellHi - cellLo <= h - l)
        return fullCoverage;
    return static_cast<int32_t>(((h - l) * fullCoverage) / (cellHi - cellLo));
}

// Draws one spot of the view copy into the current frame target, glowing or opaque.
void DrawItem(const _item *s);

// Draws count spots into the current frame target, as DrawItem would one after another from
// spots[0] on, through the draw path in force.
void DrawItems(const _item *const *spots, int32_t count);

// Draws the spots one after another, pixel by pixel through the blend tables: the reference.
void DrawItems_C(const _item *const *spots, int32_t count);

} // namespace vorbel
