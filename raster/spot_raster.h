// raster/spot_raster.h - drawing one view-space spot as an anti-aliased square.
#pragma once

#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

// Returns how much of the cell [cellLo, cellHi] the span [lo, hi] covers, as a share of a.
int32_t SpanCoverage(int32_t a, int64_t lo, int64_t hi, int64_t cellLo, int64_t cellHi);

// Draws one spot of the view copy into the current frame target, glowing or opaque.
void DrawItem(const _item *s);

} // namespace vorbel
