// raster/frame_target.cpp - owns the frame buffer parameters and the spot look of the current
// frame. Written by the frame sequence before anything else happens in a frame; the rasteriser
// reads them for every spot. The values stay in place between frames.
#include "raster/frame_target.h"

namespace vorbel {

static FrameTarget frameTarget = {nullptr, 0, 0, 0, 0};
static bool frameBlocky = false; // Blocky is off until a profile or a host turns it on

const FrameTarget &CurrentFrameTarget()
{
    return frameTarget;
}

void RecordFrameTarget(uint32_t *video, int32_t width, int32_t height, int32_t pitch)
{
    frameTarget.video = video;
    frameTarget.width = width;
    frameTarget.height = height;
    frameTarget.pitch = pitch;
    // Summed in 64 bits: two positive ints can exceed the int range, their half cannot.
    frameTarget.scale = static_cast<int32_t>((static_cast<int64_t>(width) + height) / 2);
}

bool IsFrameBlocky()
{
    return frameBlocky;
}

void RecordFrameBlocky(bool blocky)
{
    frameBlocky = blocky;
}

} // namespace vorbel
