// core/default_profile.h - where the module's switches live when no profile is given:
// $XDG_CONFIG_HOME/vorbel/vorbel.ini, else ~/.config/vorbel/vorbel.ini. The element's "profile"
// property, the vorbel command's --profile and the plugins' defaults all come from here, so
// they edit the same file. DefaultProfilePath (core/visualiser.h) also creates its folder.
#pragma once

#include <string>

namespace vorbel_core {

// Returns the default profile path without touching the file system. A relative
// $XDG_CONFIG_HOME is ignored; an unset or empty $HOME falls back to the user's home folder
// from the system's user database.
std::string DefaultProfileLocation();

// Creates every missing folder on the way to a file; false when one cannot be made.
bool MakeParentFolders(const std::string &file);

} // namespace vorbel_core
