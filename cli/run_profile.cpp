// cli/run_profile.cpp - lets one run draw with its own switches without touching the profile.
// The module reads its switches only through its profile code, from the file the element is
// given, and saves into it on stop. So a run with --blocky, --seasick or --dynamic-size gets a
// copy of the user's profile in a private temporary folder, with the switches changed through
// the same profile functions vorbel config set uses; the module reads and saves the copy, and
// the folder goes when the run ends, whether it succeeded, failed or was interrupted. The
// user's own file is only read.
#include "cli/run_profile.h"

#include "cli/config_command.h"
#include "module/settings_rules.h"
#include "platform/profile_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr char FOLDER_TEMPLATE[] = "vorbel-run-XXXXXX"; // in $TMPDIR, else /tmp
constexpr char PROFILE_NAME[] = "vorbel.ini";

// Copies the user's profile into the private one; a missing profile gives no copy, as the
// module reads a missing file as one without keys. Returns 0 or EXIT_FAILED after an error line.
int copy_profile(const std::string &from, const std::string &to)
{
    // Only a regular file is read: a named pipe would keep the run waiting for a writer.
    if (g_file_test(from.c_str(), G_FILE_TEST_EXISTS) &&
        !g_file_test(from.c_str(), G_FILE_TEST_IS_REGULAR))
        return fail(EXIT_FAILED, from, "cannot read the profile: not a regular file");
    gchar *bytes = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(from.c_str(), &bytes, &size, &error)) {
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        const std::string problem = error->message;
        g_clear_error(&error);
        return missing ? 0 : fail(EXIT_FAILED, from, "cannot read the profile: " + problem);
    }
    const bool copied = g_file_set_contents(to.c_str(), bytes, static_cast<gssize>(size), &error);
    g_free(bytes);
    if (copied)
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
        const char *text = setting == SwitchSetting::ON ? "1" : "0";
        errno = 0;
        if (!vorbel::WritePrivateProfileStringA(SETTINGS_SECTION, SETTING_KEYS[index], text,
                                                path.c_str()))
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
