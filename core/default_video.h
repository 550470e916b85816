// core/default_video.h - the picture a host draws: 1280x720 at 60 frames a second when nothing
// asks for another, and the sizes and trail strengths every host takes. The element fixates
// caps left free to it and the command asks for the default when no --size or --fps is given;
// the OBS source and the VLC visualisation start at its size (OBS sets their rate, the VLC one
// keeps its own). The command, OBS and VLC take each side in MIN_VIDEO_SIDE..MAX_VIDEO_SIDE and
// trails in 0..MAX_TRAILS, so a picture one host shows another can render.
#pragma once

#include <cstdint>

namespace vorbel_core {

constexpr int32_t DEFAULT_VIDEO_WIDTH = 1280; // pixels
constexpr int32_t DEFAULT_VIDEO_HEIGHT = 720; // pixels
constexpr int32_t DEFAULT_VIDEO_FPS = 60;     // frames a second, a whole number

// Smaller frames show nothing recognisable of the tube.
constexpr int32_t MIN_VIDEO_SIDE = 16; // pixels
// Larger ones exceed what the command's encoders accept; at 8192x8192 a frame is 256 MB.
constexpr int32_t MAX_VIDEO_SIDE = 8192; // pixels

// Trails keep trails/256 of the previous frame's brightness (core/frame_fill.h); 0 clears the
// frame, and 255, the most a byte holds, is the longest afterglow.
constexpr int32_t MAX_TRAILS = 255;

} // namespace vorbel_core
