// tests/vlc/without_module_test.h - the run of the VLC tests with the plugin copied without
// its module (vorbel_vlc_tests --without-module).
#pragma once

#include <string>

namespace vorbel_vlc_test {

// Copies the plugin alone into visualization/ of folder; returns the plugin folder to use.
std::string CopyPluginWithoutModule(const std::string &folder);

// Plays music with that copy and expects its error to name every place it looked in.
void ExpectErrorNamingEveryPlace(const std::string &work_folder);

} // namespace vorbel_vlc_test
