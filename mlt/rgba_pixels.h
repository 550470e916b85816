// mlt/rgba_pixels.h - MLT's rgba images (bytes R, G, B, A) and the module's frame format (native
// 0x00RRGGBB words), one to the other, so the core's blend works on the clip's picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel_mlt {

// Writes count rgba pixels as native 0x00RRGGBB words (the alpha byte is dropped).
void NativeFromRgba(uint32_t *out, const uint8_t *rgba, size_t count);

// Writes count native words as rgba pixels. With keep_alpha each pixel's alpha becomes the
// larger of the alpha it had and the brightest byte of light, so light drawn over a transparent
// part of a track shows; without, every pixel is opaque.
void RgbaFromNative(uint8_t *rgba, const uint32_t *words, const uint32_t *light, size_t count,
                    bool keep_alpha);

} // namespace vorbel_mlt
