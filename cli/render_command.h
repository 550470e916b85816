// cli/render_command.h - vorbel render: audio to a video file or a PNG sequence, offline.
#pragma once

#include "cli/options.h"

namespace vorbel::cli {

// Runs vorbel render; returns the exit code.
int run_render(const Options &options);

} // namespace vorbel::cli
