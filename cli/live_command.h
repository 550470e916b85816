// cli/live_command.h - vorbel live: visualises what the computer is playing right now.
#pragma once

#include "cli/options.h"

namespace vorbel::cli {

// Runs vorbel live; returns the exit code.
int run_live(const Options &options);

} // namespace vorbel::cli
