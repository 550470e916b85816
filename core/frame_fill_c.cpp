// core/frame_fill_c.cpp - clearing and fading a frame one byte at a time: the reference.
#include "core/frame_fill.h"

#include <cstring>

namespace vorbel_core {

// Returns floor(v * trails / 256) for one byte; the result is below 256 for trails <= 255.
static inline uint8_t FadeByte(uint8_t v, unsigned trails)
{
    return static_cast<uint8_t>((v * trails) >> 8);
}

void ClearFrame_C(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows)
{
    for (size_t row = 0; row < rows; row++)
        std::memset(frame + row * stride, 0, row_bytes);
}

void FadeFrame_C(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
                 size_t row_bytes, size_t rows, unsigned trails)
{
    for (size_t row = 0; row < rows; row++) {
        const uint8_t *in = previous + row * previous_stride;
        uint8_t *out = frame + row * stride;
        for (size_t i = 0; i < row_bytes; i++)
            out[i] = FadeByte(in[i], trails);
    }
}

} // namespace vorbel_core
