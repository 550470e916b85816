// mlt/rgba_pixels.cpp - byte-wise conversions between rgba and native words (rgba_pixels.h).
// Byte-wise on purpose: the same code is right on either byte order.
#include "mlt/rgba_pixels.h"

#include <algorithm>

namespace vorbel_mlt {

void NativeFromRgba(uint32_t *out, const uint8_t *rgba, size_t count)
{
    for (size_t i = 0; i < count; ++i, rgba += 4)
        out[i] = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
}

void RgbaFromNative(uint8_t *rgba, const uint32_t *words, const uint32_t *light, size_t count,
                    bool keep_alpha)
{
    for (size_t i = 0; i < count; ++i, rgba += 4) {
        const uint32_t w = words[i];
        rgba[0] = static_cast<uint8_t>(w >> 16);
        rgba[1] = static_cast<uint8_t>(w >> 8);
        rgba[2] = static_cast<uint8_t>(w);
        if (!keep_alpha) {
            rgba[3] = 255;
            continue;
        }
        const uint32_t l = light[i];
        const uint8_t brightest =
            static_cast<uint8_t>(std::max({(l >> 16) & 0xFFu, (l >> 8) & 0xFFu, l & 0xFFu}));
        rgba[3] = std::max(rgba[3], brightest);
    }
}

} // namespace vorbel_mlt
