// cli/play_command.h - vorbel play: plays a file, a URI or the demo with the visualisation.
#pragma once

#include "cli/options.h"

namespace vorbel::cli {

// Runs vorbel play; returns the exit code.
int run_play(const Options &options);

} // namespace vorbel::cli
