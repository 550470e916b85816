// cli/config_command.h - vorbel config: shows and sets the module's switches in the profile.
#pragma once

#include "cli/options.h"

#include <string>

namespace vorbel::cli {

// Returns the profile path: --profile, else $XDG_CONFIG_HOME/vorbel/vorbel.ini, else
// ~/.config/vorbel/vorbel.ini (the same default as the vorbelvis element's).
std::string profile_path(const Options &options);

// Prints one warning line when the profile exists but cannot be read, as the element then
// starts every switch on; a missing profile is a new one and needs no word.
void warn_if_profile_unreadable(const Options &options);

// Runs vorbel config [show | set KEY VALUE]; returns the exit code.
int run_config(const Options &options);

} // namespace vorbel::cli
