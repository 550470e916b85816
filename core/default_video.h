// core/default_video.h - the picture a host draws when nothing asks for another: 1280x720 at
// 60 frames a second. The element fixates caps left free to it; the command asks for it when
// no --size or --fps is given, so both draw the same picture by default.
#pragma once

#include <cstdint>

namespace vorbel_core {

constexpr int32_t DEFAULT_VIDEO_WIDTH = 1280; // pixels
constexpr int32_t DEFAULT_VIDEO_HEIGHT = 720; // pixels
constexpr int32_t DEFAULT_VIDEO_FPS = 60;     // frames a second, a whole number

} // namespace vorbel_core
