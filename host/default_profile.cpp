/* host/default_profile.cpp - the default profile path of the element and the vorbel command.
 * It follows the XDG base directory rules with GLib's path functions and holds no state.
 */
#include "host/default_profile.h"

gchar *vorbel_default_profile(void)
{
    const gchar *config = g_getenv("XDG_CONFIG_HOME");
    if (config != NULL && g_path_is_absolute(config))
        return g_build_filename(config, "vorbel", "vorbel.ini", NULL);
    const gchar *home = g_getenv("HOME");
    if (home == NULL || *home == '\0')
        home = g_get_home_dir();
    return g_build_filename(home, ".config", "vorbel", "vorbel.ini", NULL);
}
