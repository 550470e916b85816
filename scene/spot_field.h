// scene/spot_field.h - the 800 spots of the field: 20 slices of two rows of 20 columns.
#pragma once

#include <cstdint>

namespace vorbel {

// One spot. The viewer sits at z = 256 looking toward negative z; a larger z is nearer.
struct _item {
    int32_t x;      // model units, positive toward larger column numbers
    int32_t y;      // model units, positive toward larger row numbers
    int32_t z;      // depth in model units
    int32_t size;   // edge of the spot's square in model units, 0..7
    uint32_t color; // 0x00RRGGBB
};

constexpr int32_t SLICE_COUNT = 20;
constexpr int32_t COLUMN_COUNT = 20;
constexpr int32_t SPOTS_PER_SLICE = 2 * COLUMN_COUNT; // row 0 then row 1
constexpr int32_t SPOT_COUNT = SLICE_COUNT * SPOTS_PER_SLICE;
constexpr int32_t FIELD_SPAN = 256; // model units across the field and along its depth
constexpr int32_t ROW_REST_Y = 35;  // row 0 rests at y = +35, row 1 at y = -35

// The model (slice 0 newest), written by the waveform history and the slice colours.
extern _item _spots[SPOT_COUNT];
// The view copy of the model, rewritten by the transform every frame, read by the raster.
extern _item _rot_spots[SPOT_COUNT];
// The stored rotation angles in whole degrees (x, y, z; size and color travel unused).
extern _item _rot;

// Returns the slice of spot i (0 = newest).
constexpr int32_t SliceOfSpot(int32_t i)
{
    return i / SPOTS_PER_SLICE;
}

// Returns the row of spot i: 0 follows channel 0, 1 follows channel 1.
constexpr int32_t RowOfSpot(int32_t i)
{
    return (i / COLUMN_COUNT) % 2;
}

// Returns the column of spot i (0..19).
constexpr int32_t ColumnOfSpot(int32_t i)
{
    return i % COLUMN_COUNT;
}

// Returns the depth of slice s: 128 for the newest down to -115 for the oldest.
constexpr int32_t SliceDepth(int32_t s)
{
    return FIELD_SPAN / 2 - (s * FIELD_SPAN) / SLICE_COUNT;
}

// Returns the x position of column k before any sway: -128 to 115.
constexpr int32_t ColumnBase(int32_t k)
{
    return (k * FIELD_SPAN) / COLUMN_COUNT - FIELD_SPAN / 2;
}

// Returns the height row r rests at before any sample or sway moves it: 35 or -35.
constexpr int32_t RowRestY(int32_t r)
{
    return r == 0 ? ROW_REST_Y : -ROW_REST_Y;
}

// Lays out all 800 spots in their start positions (red row 0, blue row 1) with zero angles.
void LayOutStartField();

} // namespace vorbel
