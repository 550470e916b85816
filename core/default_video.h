// core/default_video.h - the picture a host draws when nothing asks for another: 1280x720 at
// 60 frames a second. The element fixates caps left free to it and the command asks for it
// when no --size or --fps is given; the OBS source and the VLC visualisation start at its size
// (OBS sets their rate, the VLC one keeps its own).
#pragma once

#include <cstdint>

namespace vorbel_core {

constexpr int32_t DEFAULT_VIDEO_WIDTH = 1280; // pixels
constexpr int32_t DEFAULT_VIDEO_HEIGHT = 720; // pixels
constexpr int32_t DEFAULT_VIDEO_FPS = 60;     // frames a second, a whole number

} // namespace vorbel_core
