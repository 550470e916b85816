// core/profile.h - the profile, the file where the module keeps its three switches, as every
// host handles it: where it lives when none is given, making its folder, telling why it cannot
// be read, and reading and writing one switch. The switch rules themselves (section, keys, the
// missing marker, how a text reads as on) are the module's (module/settings_rules.h), and the
// file goes through the module's own profile-file functions (platform/profile_file.h), so a
// host always reads what the module reads. No GStreamer and no GLib; holds no state.
#pragma once

#include <string>

namespace vorbel_core {

// Returns the default profile, without touching the file system:
// $XDG_CONFIG_HOME/vorbel/vorbel.ini, else ~/.config/vorbel/vorbel.ini. A relative
// $XDG_CONFIG_HOME is ignored; an unset or empty $HOME falls back to the user's home folder
// from the system's user database.
std::string DefaultProfilePath();

// Creates every missing folder on the way to the profile, so that the module's save can write
// it; false (errno tells why) when one cannot be made.
bool MakeProfileFolder(const std::string &profile);

// Returns "" when the profile can be read or does not exist (a new profile), else why it cannot
// be read ("Is a directory", "not a regular file", "Permission denied"). The profile functions
// read such a profile as a missing one, so every switch would start on without a word. Never
// blocks: a FIFO or device is opened without waiting and read no further.
std::string ProfileReadProblem(const std::string &profile);

// The switches a profile holds, in the order the module reads and writes them.
constexpr int PROFILE_SWITCH_COUNT = 3;

// Returns the module's name of switch index (0 .. PROFILE_SWITCH_COUNT - 1: Blocky, Seasick,
// DynamicSize, the keys of the profile file), or nullptr for any other index.
const char *ProfileSwitchName(int index);

// Returns the module's name of a switch, case ignored ("blocky" gives "Blocky"), or nullptr
// when key names none of the three.
const char *FindProfileSwitch(const char *key);

// One switch as the profile holds it.
struct ProfileSwitch {
    bool set;         // false when the key is missing: the module then reads it as on
    bool on;          // how the module reads it
    std::string text; // the value's text as written in the file
};

// Reads one switch (a name FindProfileSwitch returns) by the module's rules.
ProfileSwitch ReadProfileSwitch(const std::string &profile, const char *key);

// Writes one switch (Blocky, Seasick, DynamicSize) as "1"/"0" into section [vorbel] of the
// profile through the module's own profile-file code, making the profile's folder first; false
// when the key is none of them or the file cannot be written (errno tells why when it says).
bool WriteProfileSwitch(const std::string &profile, const char *key, bool on);

} // namespace vorbel_core
