// core/profile.cpp - the default profile path, the profile's folder, its readability, and one
// switch read or written. The path follows the XDG base directory rules; a switch goes through
// the module's own profile-file functions (platform/profile_file.h) under the rules of
// module/settings_rules.h. Holds no state.
#include "core/profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string DefaultProfilePath()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/vorbel/vorbel.ini";
    return HomeFolder() + "/.config/vorbel/vorbel.ini";
}

bool MakeProfileFolder(const std::string &profile)
{
    for (size_t slash = profile.find('/', 1); slash != std::string::npos;
         slash = profile.find('/', slash + 1)) {
        const std::string folder = profile.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string ProfileReadProblem(const std::string &profile)
{
    const int fd = open(profile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    struct stat info;
    std::string problem;
    if (fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        problem = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (char byte = 0; read(fd, &byte, 1) < 0)
        problem = std::strerror(errno);
    close(fd);
    return problem;
}

static_assert(PROFILE_SWITCH_COUNT == vorbel::SETTING_COUNT,
              "the hosts see as many switches as the module keeps");

const char *ProfileSwitchName(int index)
{
    if (index < 0 || index >= PROFILE_SWITCH_COUNT)
        return nullptr;
    return vorbel::SETTING_KEYS[index];
}

const char *FindProfileSwitch(const char *key)
{
    if (key == nullptr)
        return nullptr;
    for (const char *name : vorbel::SETTING_KEYS)
        if (strcasecmp(name, key) == 0)
            return name;
    return nullptr;
}

ProfileSwitch ReadProfileSwitch(const std::string &profile, const char *key)
{
    char text[vorbel::SETTING_VALUE_SIZE];
    vorbel::GetPrivateProfileStringA(vorbel::SETTINGS_SECTION, key, vorbel::MISSING_SETTING_TEXT,
                                     text, vorbel::SETTING_VALUE_SIZE, profile.c_str());
    return ProfileSwitch{!vorbel::IsSettingTextMissing(text), vorbel::IsSettingTextOn(text), text};
}

// Returns whether key is one of the module's three switches, exactly as it names them.
static bool IsSwitchKey(const char *key)
{
    const char *name = FindProfileSwitch(key);
    return name != nullptr && std::strcmp(name, key) == 0;
}

bool WriteProfileSwitch(const std::string &profile, const char *key, bool on)
{
    if (!IsSwitchKey(key) || profile.empty())
        return false;
    if (!MakeProfileFolder(profile))
        return false;
    // mkdir leaves EEXIST behind for folders that were there; only the write's own errno counts.
    errno = 0;
    return vorbel::WritePrivateProfileStringA(vorbel::SETTINGS_SECTION, key, on ? "1" : "0",
                                              profile.c_str()) != 0;
}

} // namespace vorbel_core
