// core/default_profile.cpp - the default profile path, and writing one switch into a profile.
// The path follows the XDG base directory rules; the switch goes through the module's own
// profile-file functions (platform/profile_file.h) under the keys of module/settings_rules.h,
// as the vorbel command writes it. Holds no state.
#include "core/default_profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/visualiser.h"
#include "module/settings_rules.h"
#include "platform/profile_file.h"

namespace vorbel_core {

// Returns the home folder: $HOME, else the user database's entry for this user.
static std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    const struct passwd *user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

std::string DefaultProfileLocation()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/vorbel/vorbel.ini";
    return HomeFolder() + "/.config/vorbel/vorbel.ini";
}

bool MakeParentFolders(const std::string &file)
{
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string DefaultProfilePath()
{
    const std::string path = DefaultProfileLocation();
    // A folder that cannot be made shows when the profile is written; reading finds no file.
    MakeParentFolders(path);
    return path;
}

// Returns whether key is one of the module's three switches.
static bool IsSwitchKey(const char *key)
{
    for (const char *known : vorbel::SETTING_KEYS)
        if (std::strcmp(known, key) == 0)
            return true;
    return false;
}

bool WriteProfileSwitch(const std::string &profile_path, const char *key, bool on)
{
    if (key == nullptr || !IsSwitchKey(key) || profile_path.empty())
        return false;
    if (!MakeParentFolders(profile_path))
        return false;
    return vorbel::WritePrivateProfileStringA(vorbel::SETTINGS_SECTION, key, on ? "1" : "0",
                                              profile_path.c_str()) != 0;
}

} // namespace vorbel_core
