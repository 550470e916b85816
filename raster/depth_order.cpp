// raster/depth_order.cpp - far-to-near order of the spots for the opaque (Blocky) mode.
// Opaque squares must be painted farthest first. The order is that of an exchange sort on
// pointers: each new spot is compared with every earlier position in turn, and where the entry
// there is nearer (larger z) the two change places and the displaced entry travels on.
// NOTE: the sort is not stable, and the placement of spots of equal depth is part of the
// picture: a displaced entry comes to rest after the equal entries that followed it.
#include "raster/depth_order.h"

namespace vorbel {

_item *_draw_spots[SPOT_COUNT];

void SortItems()
{
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        _draw_spots[i] = &_rot_spots[i];
        for (int32_t j = 0; j < i; j++) {
            if (_draw_spots[i]->z < _draw_spots[j]->z) {
                _item *nearer = _draw_spots[j];
                _draw_spots[j] = _draw_spots[i];
                _draw_spots[i] = nearer;
            }
        }
    }
}

} // namespace vorbel
