// raster/depth_order.h - the far-to-near order of the view copy for opaque drawing.
#pragma once

#include "scene/spot_field.h"

namespace vorbel {

// Pointers into _rot_spots in ascending z, valid from SortItems to the end of the draw pass.
extern _item *_draw_spots[SPOT_COUNT];

// Fills _draw_spots with the spots of _rot_spots ordered from the farthest to the nearest.
void SortItems();

} // namespace vorbel
