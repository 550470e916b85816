// scene/fixed_point.h - fixed-point helpers shared by the scene and the raster.
// Frame arithmetic is signed 32-bit with 1024 = 1.0; every reduction truncates toward zero.
#pragma once

#include <cstdint>

namespace vorbel {

constexpr int32_t FIXED_ONE = 1024; // 1.0 in the trigonometry tables and the rotation matrix

// Reduces a product of two fixed-point values to fixed point, truncating toward zero.
// NOTE: `/` and not `>>`: a shift would round -1.5 down to -2 where the frame wants -1.
constexpr int32_t ReduceFixed(int32_t value)
{
    return value / FIXED_ONE;
}

} // namespace vorbel
