// cli/run_profile.cpp - lets one run draw with its own switches without touching the profile.
// The module reads its switches only through its profile code, from the file the element is
// given, and saves into it on stop. So a run with --blocky, --seasick or --dynamic-size gets a
// copy of the user's profile in a private temporary folder, with the switches written by the
// core's profile unit as vorbel config set writes them; the module reads and saves the copy, and
// the folder goes when the run ends, whether it succeeded, failed or was interrupted. The
// user's own file is only read; one that cannot be read gives no copy, so the run starts from
// the values of a profile without keys and its own switches.
#include "cli/run_profile.h"

#include "cli/config_command.h"
#include "core/profile.h"
#include "module/settings_rules.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr char FOLDER_TEMPLATE[] = "vorbel-run-XXXXXX"; // in $TMPDIR, else /tmp
constexpr char PROFILE_NAME[] = "vorbel.ini";

// Reads the user's profile into bytes through one descriptor opened without waiting, so that
// a named pipe or a device, even one put in its place since the run checked it, cannot hold
// the run or feed it without end: only a regular file is read. False when it cannot be read.
bool read_profile(const std::string &path, std::string *bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool read_whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char block[4096];
    for (ssize_t got = 1; read_whole && got > 0;) {
        got = read(fd, block, sizeof block);
        if (got > 0)
            bytes->append(block, static_cast<size_t>(got));
        read_whole = got >= 0;
    }
    close(fd);
    return read_whole;
}

// Copies the user's profile into the private one. A missing profile gives no copy, as the
// module reads a missing file as one without keys; so does one that cannot be read (a folder,
// a named pipe, no permission), which the module would read the same way, and which the run
// has warned of (see warn_if_profile_unreadable). Returns 0 or EXIT_FAILED after an error line.
int copy_profile(const std::string &from, const std::string &to)
{
    std::string bytes;
    if (!read_profile(from, &bytes))
        return 0;
    GError *error = nullptr;
    if (g_file_set_contents(to.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), &error))
        return 0;
    const std::string problem = error->message;
    g_clear_error(&error);
    return fail(EXIT_FAILED, to, "cannot write the run's profile: " + problem);
}

// Writes the switches the options set into the private profile.
int write_switches(const Options &options, const std::string &path)
{
    for (int index = 0; index < SWITCH_COUNT; index++) {
        const SwitchSetting setting = options.switches[index];
        if (setting == SwitchSetting::PROFILE)
            continue;
        if (!vorbel_core::WriteProfileSwitch(path, SETTING_KEYS[index],
                                             setting == SwitchSetting::ON))
            return fail(EXIT_FAILED, path,
                        std::string("cannot write the run's profile") +
                            (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }
    return 0;
}

} // namespace

bool sets_switches(const Options &options)
{
    for (const SwitchSetting setting : options.switches) {
        if (setting != SwitchSetting::PROFILE)
            return true;
    }
    return false;
}

int make_run_profile(const Options &options, RunProfile *profile)
{
    GError *error = nullptr;
    gchar *folder = g_dir_make_tmp(FOLDER_TEMPLATE, &error);
    if (!folder) {
        const std::string problem = error->message;
        g_clear_error(&error);
        return fail(EXIT_FAILED, "profile", "cannot make a private folder: " + problem);
    }
    profile->folder = folder;
    profile->path = profile->folder + "/" + PROFILE_NAME;
    g_free(folder);
    int code = copy_profile(profile_path(options), profile->path);
    if (code == 0)
        code = write_switches(options, profile->path);
    if (code != 0)
        remove_run_profile(profile);
    return code;
}

void remove_run_profile(RunProfile *profile)
{
    if (profile->folder.empty())
        return;
    if (GDir *dir = g_dir_open(profile->folder.c_str(), 0, nullptr)) {
        while (const gchar *name = g_dir_read_name(dir))
            g_remove((profile->folder + "/" + name).c_str());
        g_dir_close(dir);
    }
    g_rmdir(profile->folder.c_str());
    profile->folder.clear();
    profile->path.clear();
}

} // namespace vorbel::cli
