// scene/transform.cpp - the fixed-point rotation of the spot field.
// Every frame RotateAll builds one matrix from the three angles and applies it to all 800
// spots. The truncation points below are part of the picture: each product of two table
// values is reduced where it is formed, so the matrix is not the rounded exact product.
#include "scene/transform.h"

#include "scene/fixed_point.h"
#include "scene/trig_tables.h"

namespace vorbel {

int32_t rotation_matrix[9];

int32_t WrapAngle(int32_t angle)
{
    // A remainder that is never negative: angles below zero (possible after a second
    // initialisation mid-program) point like their positive equivalents.
    const int32_t turn = angle % DEGREES_PER_TURN;
    return turn < 0 ? turn + DEGREES_PER_TURN : turn;
}

int32_t AngleIndex(int32_t angle)
{
    return (WrapAngle(angle) * TRIG_TABLE_SIZE) / DEGREES_PER_TURN;
}

void BuildRotation(const _item &angles)
{
    const int32_t cx = costable[AngleIndex(angles.x)], sx = sintable[AngleIndex(angles.x)];
    const int32_t cy = costable[AngleIndex(angles.y)], sy = sintable[AngleIndex(angles.y)];
    const int32_t cz = costable[AngleIndex(angles.z)], sz = sintable[AngleIndex(angles.z)];

    const int32_t t1 = ReduceFixed(cy * cz);
    const int32_t t2 = ReduceFixed(sx * sy);
    const int32_t t3 = ReduceFixed(cy * sz);
    int32_t *m = rotation_matrix;
    m[0] = t1 - ReduceFixed(t2 * sz);
    m[1] = ReduceFixed(-(cx * sz));
    m[2] = ReduceFixed(cz * sy + t3 * sx);
    m[3] = ReduceFixed(cz * t2) + t3;
    m[4] = ReduceFixed(cx * cz);
    m[5] = ReduceFixed(sy * sz - t1 * sx);
    m[6] = ReduceFixed(-(cx * sy));
    m[7] = sx;
    m[8] = ReduceFixed(cx * cy);
}

void RotateItem(const _item &in, _item &out)
{
    // Each sum is formed whole and truncated once.
    const int32_t *m = rotation_matrix;
    out.x = ReduceFixed(in.x * m[0] + in.y * m[1] + in.z * m[2]);
    out.y = ReduceFixed(in.x * m[3] + in.y * m[4] + in.z * m[5]);
    out.z = ReduceFixed(in.x * m[6] + in.y * m[7] + in.z * m[8]);
    out.size = in.size;
    out.color = in.color;
}

void RotateAll(const _item &angles)
{
    BuildRotation(angles);
    for (int32_t i = 0; i < SPOT_COUNT; i++)
        RotateItem(_spots[i], _rot_spots[i]);
}

} // namespace vorbel
