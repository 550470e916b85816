// raster/blend_maps.cpp - the two 256x256 byte tables of the pixel blends.
// Every drawn pixel goes through them, a lookup per colour byte instead of a multiply and a
// clamp. They never change, so they are built once, on the first initialisation.
#include "raster/blend_maps.h"

namespace vorbel {

uint8_t percentage_map[256][256];
uint8_t additive_map[256][256];

static bool blendMapsBuilt = false;

// Only a quarter of the contribution is added, so overlapping spots glow before they burn out.
constexpr int32_t ADDITIVE_SHIFT = 2;

void BuildBlendMaps()
{
    if (blendMapsBuilt)
        return;
    for (int32_t a = 0; a < 256; a++) {
        for (int32_t b = 0; b < 256; b++) {
            const int32_t sum = a + (b >> ADDITIVE_SHIFT);
            percentage_map[a][b] = static_cast<uint8_t>((a * b) >> 8);
            additive_map[a][b] = static_cast<uint8_t>(sum < 255 ? sum : 255);
        }
    }
    blendMapsBuilt = true;
}

} // namespace vorbel
