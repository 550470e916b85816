// cli/config_command.cpp - vorbel config [show | set KEY VALUE].
// Reads and writes section "vorbel" of the profile through the core's profile unit
// (core/profile.h), which keeps to the module's own profile-file functions and switch rules: a
// missing key reads as on.
#include "cli/config_command.h"

#include "core/profile.h"
#include "module/settings_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorbel::cli {

namespace {

// Returns the keys as a message lists them: "Blocky, Seasick or DynamicSize".
std::string key_list()
{
    std::string list = SETTING_KEYS[0];
    for (int index = 1; index < SETTING_COUNT; index++)
        list += (index + 1 < SETTING_COUNT ? ", " : " or ") + std::string(SETTING_KEYS[index]);
    return list;
}

// Refuses a profile that exists but cannot be read: the profile functions read it as missing,
// and showing every switch as "not set" would be wrong. A missing profile is fine.
int check_profile_readable(const std::string &path)
{
    const std::string problem = vorbel_core::ProfileReadProblem(path);
    return problem.empty() ? 0 : fail(EXIT_FAILED, path, "cannot read the profile: " + problem);
}

int show_switches(const std::string &path)
{
    if (const int code = check_profile_readable(path))
        return code;
    std::printf("profile: %s\n", path.c_str());
    for (const char *name : SETTING_KEYS) {
        const vorbel_core::ProfileSwitch value = vorbel_core::ReadProfileSwitch(path, name);
        if (!value.set)
            std::printf("%s: on (not set; the module writes 1 on its next save)\n", name);
        else
            std::printf("%s: %s (\"%s\")\n", name, value.on ? "on" : "off", value.text.c_str());
    }
    return 0;
}

int set_switch(const std::string &path, const std::string &key, const std::string &value)
{
    const char *name = vorbel_core::FindProfileSwitch(key.c_str());
    if (!name)
        return fail(EXIT_USAGE, key, "unknown setting (" + key_list() + ")");
    bool on = false;
    if (!parse_switch(value, &on))
        return fail(EXIT_USAGE, value, "expected on or off (1, 0, true, false, yes, no)");
    if (!vorbel_core::MakeProfileFolder(path))
        return fail(EXIT_FAILED, path,
                    std::string("cannot create its folder: ") + std::strerror(errno));
    if (!vorbel_core::WriteProfileSwitch(path, name, on))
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
    return vorbel_core::DefaultProfilePath();
}

void warn_if_profile_unreadable(const Options &options)
{
    const std::string path = profile_path(options);
    const std::string problem = vorbel_core::ProfileReadProblem(path);
    if (!problem.empty())
        warn(path, "cannot read the profile: " + problem + "; every switch starts on");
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
