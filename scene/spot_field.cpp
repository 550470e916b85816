// scene/spot_field.cpp - the spot arrays and the start layout of the field.
// _spots is the model: the waveform history shifts it and writes the newest slice, the slice
// colours give that slice its sizes and colours. _rot_spots is its rotated view copy.
#include "scene/spot_field.h"

namespace vorbel {

_item _spots[SPOT_COUNT];
_item _rot_spots[SPOT_COUNT];
_item _rot;

constexpr uint32_t START_ROW0_COLOR = 0xFF0000; // red
constexpr uint32_t START_ROW1_COLOR = 0x0000FF; // blue

void LayOutStartField()
{
    for (int32_t i = 0; i < SPOT_COUNT; i++) {
        const int32_t row = RowOfSpot(i);
        _spots[i].x = ColumnBase(ColumnOfSpot(i));
        _spots[i].y = RowRestY(row);
        _spots[i].z = SliceDepth(SliceOfSpot(i));
        _spots[i].size = 1;
        _spots[i].color = row == 0 ? START_ROW0_COLOR : START_ROW1_COLOR;
    }
    _rot.x = 0;
    _rot.y = 0;
    _rot.z = 0;
}

} // namespace vorbel
