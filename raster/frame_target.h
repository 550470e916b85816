// raster/frame_target.h - what the raster draws into in the current frame, and how: the host's
// frame buffer and whether the spots are opaque squares. The module's frame sequence records
// both at the start of every frame, from the host's arguments and the switches in force; the
// raster reads them for every spot and never writes them.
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

// Returns whether the spots of the current frame are opaque squares (Blocky) instead of glow.
bool IsFrameBlocky();

// Records how the spots of the frame about to be drawn look: opaque squares or glow.
void RecordFrameBlocky(bool blocky);

} // namespace vorbel
