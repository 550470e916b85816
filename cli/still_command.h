// cli/still_command.h - vorbel still: one frame of the visualisation as a PNG picture.
#pragma once

#include "cli/options.h"

namespace vorbel::cli {

// Runs vorbel still; returns the exit code.
int run_still(const Options &options);

} // namespace vorbel::cli
