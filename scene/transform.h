// scene/transform.h - the fixed-point rotation that turns the model into its view copy.
#pragma once

#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

constexpr int32_t DEGREES_PER_TURN = 360;

// m0..m8, row-major, 1024 = 1.0; filled by BuildRotation.
extern int32_t rotation_matrix[9];

// Returns an angle in whole degrees brought into one turn (0..359), pointing the same way.
int32_t WrapAngle(int32_t angle);

// Returns the table index (0..1021) of an angle in whole degrees, wrapped into one turn first.
int32_t AngleIndex(int32_t angle);

// Fills rotation_matrix with Rz(angles.z) * Rx(angles.x) * Ry(angles.y) in fixed point.
void BuildRotation(const _item &angles);

// Rotates one spot's position with rotation_matrix; size and color are copied.
void RotateItem(const _item &in, _item &out);

// Rotates every spot of _spots into _rot_spots with the given angles.
void RotateAll(const _item &angles);

} // namespace vorbel
