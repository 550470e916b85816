// raster/blend_maps.h - byte tables for scaling and adding colour bytes.
#pragma once

#include <cstdint>

namespace vorbel {

// [shade][byte] = (shade * byte) >> 8: a colour byte scaled by a coverage of 0..255.
extern uint8_t percentage_map[256][256];
// [destination][contribution] = min(255, destination + contribution / 4): the glow blend.
extern uint8_t additive_map[256][256];

// Fills both tables; later calls do nothing.
void BuildBlendMaps();

} // namespace vorbel
