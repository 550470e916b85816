// cli/run_profile.h - a private profile for one run that sets the module's switches itself.
#pragma once

#include "cli/options.h"

#include <string>

namespace vorbel::cli {

// A profile made for one run, in a private temporary folder of its own.
struct RunProfile {
    std::string folder; // "" when none was made
    std::string path;   // the profile file inside folder
};

// Tells whether the options set a switch for this run (--blocky, --seasick, --dynamic-size).
bool sets_switches(const Options &options);

// Copies the user's profile (--profile's, else the default one) byte for byte into a new
// private folder (nothing when it is missing or cannot be read) and writes the options'
// switches into the copy, as vorbel config set would; returns 0, or EXIT_FAILED after one error
// line with nothing left behind.
int make_run_profile(const Options &options, RunProfile *profile);

// Removes the private folder and everything in it (the module's save writes there too).
void remove_run_profile(RunProfile *profile);

} // namespace vorbel::cli
