// raster/frame_bands.h - draws a frame's spots band of rows by band of rows.
#pragma once

#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

// Returns the rows of one band of a frame of this width and height (at least 1).
int32_t BandRowsOf(int32_t width, int32_t height);

// Draws count spots into the current frame target as DrawItem would one after another from
// spots[0] on, band by band, in runs of equal coverage through the current path's row
// routines.
void DrawItemsInBands(const _item *const *spots, int32_t count);

} // namespace vorbel
