// module/frame_target.h - the host's frame buffer of the current frame.
#pragma once

#include <cstdint>

namespace vorbel {

// The frame buffer parameters, recorded at the start of every frame.
struct FrameTarget {
    uint32_t *video; // pixel (c, r) is video[c + r * pitch], 0x00RRGGBB
    int32_t width;   // pixels per row the module may address
    int32_t height;  // rows the module may address
    int32_t pitch;   // pixels from one row to the next
    int32_t scale;   // (width + height) / 2: screen pixels per model unit at distance 1
};

// Returns the frame buffer parameters in force.
const FrameTarget &CurrentFrameTarget();

// Records the frame buffer of the frame about to be drawn and its projection scale.
void RecordFrameTarget(uint32_t *video, int32_t width, int32_t height, int32_t pitch);

} // namespace vorbel
