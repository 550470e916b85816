// raster/depth_order.h - the far-to-near order of the view copy for opaque drawing.
#pragma once

#include "scene/spot_field.h"

namespace vorbel {

// Pointers into _rot_spots in ascending z, valid from SortItems to the end of the draw pass.
extern _item *_draw_spots[SPOT_COUNT];

// Fills _draw_spots with the spots of _rot_spots ordered from the farthest to the nearest,
// through the draw path in force.
void SortItems();

// Fills _draw_spots by the exchange sort that defines the order: the reference.
void SortItems_C();

// Fills _draw_spots with the exchange sort's order, worked out run by run of equal depth.
void SortItemsInGroups();

} // namespace vorbel
