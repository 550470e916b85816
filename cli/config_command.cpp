// cli/config_command.cpp - vorbel config [show | set KEY VALUE].
// Reads and writes section "vorbel" of the profile through the same profile-file functions the
// module uses, and interprets the switches by the module's own rules (module/settings_rules.h):
// the marker text stands for a missing key, which reads as on.
#include "cli/config_command.h"

#include "host/default_profile.h"
#include "module/settings_rules.h"
#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vorbel::cli {

namespace {

// Creates every missing folder on the way to the profile file.
bool make_parent_folders(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Returns the keys as a message lists them: "Blocky, Seasick or DynamicSize".
std::string key_list()
{
    std::string list = SETTING_KEYS[0];
    for (int index = 1; index < SETTING_COUNT; index++)
        list += (index + 1 < SETTING_COUNT ? ", " : " or ") + std::string(SETTING_KEYS[index]);
    return list;
}

// Returns the canonical name of a switch (case ignored), or nullptr when it is none of them.
const char *find_switch(const std::string &key)
{
    for (const char *name : SETTING_KEYS) {
        if (strcasecmp(name, key.c_str()) == 0)
            return name;
    }
    return nullptr;
}

// Refuses a profile that exists but cannot be read: the profile functions read it as missing,
// and showing every switch as "not set" would be wrong. A missing profile is fine.
int check_profile_readable(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT
                   ? 0
                   : fail(EXIT_FAILED, path,
                          std::string("cannot read the profile: ") + std::strerror(errno));
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char byte = 0;
    const bool readable = regular && read(fd, &byte, 1) >= 0;
    const int error = regular ? errno : (S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    close(fd);
    if (!readable)
        return fail(EXIT_FAILED, path,
                    std::string("cannot read the profile: ") + std::strerror(error));
    return 0;
}

int show_switches(const std::string &path)
{
    if (const int code = check_profile_readable(path))
        return code;
    std::printf("profile: %s\n", path.c_str());
    for (const char *name : SETTING_KEYS) {
        char text[SETTING_VALUE_SIZE];
        vorbel::GetPrivateProfileStringA(SETTINGS_SECTION, name, MISSING_SETTING_TEXT, text,
                                         SETTING_VALUE_SIZE, path.c_str());
        const bool on = IsSettingTextOn(text);
        if (IsSettingTextMissing(text))
            std::printf("%s: on (not set; the module writes 1 on its next save)\n", name);
        else
            std::printf("%s: %s (\"%s\")\n", name, on ? "on" : "off", text);
    }
    return 0;
}

int set_switch(const std::string &path, const std::string &key, const std::string &value)
{
    const char *name = find_switch(key);
    if (!name)
        return fail(EXIT_USAGE, key, "unknown setting (" + key_list() + ")");
    bool on = false;
    if (!parse_switch(value, &on))
        return fail(EXIT_USAGE, value, "expected on or off (1, 0, true, false, yes, no)");
    const char *text = on ? "1" : "0";
    if (!make_parent_folders(path))
        return fail(EXIT_FAILED, path,
                    std::string("cannot create its folder: ") + std::strerror(errno));
    errno = 0;
    if (!vorbel::WritePrivateProfileStringA(SETTINGS_SECTION, name, text, path.c_str()))
        return fail(EXIT_FAILED, path,
                    std::string("cannot write the profile") +
                        (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    std::printf("%s: %s\n", name, on ? "on" : "off");
    return 0;
}

} // namespace

std::string profile_path(const Options &options)
{
    if (!options.profile.empty())
        return options.profile;
    gchar *path = vorbel_default_profile();
    const std::string profile = path;
    g_free(path);
    return profile;
}

int run_config(const Options &options)
{
    const std::vector<std::string> &args = options.inputs;
    const std::string path = profile_path(options);
    if (args.empty() || (args.size() == 1 && args[0] == "show"))
        return show_switches(path);
    if (args[0] == "set" && args.size() == 3)
        return set_switch(path, args[1], args[2]);
    if (args[0] == "set")
        return fail(EXIT_USAGE, "config set",
                    "expected KEY VALUE, e.g. vorbel config set Blocky on");
    return fail(EXIT_USAGE, args[0], "expected show or set KEY VALUE");
}

} // namespace vorbel::cli
