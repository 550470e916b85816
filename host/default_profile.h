/* host/default_profile.h - where the module's switches live when no profile is given:
 * $XDG_CONFIG_HOME/vorbel/vorbel.ini, else ~/.config/vorbel/vorbel.ini. The element's "profile"
 * property and the vorbel command's --profile default to it, so both edit the same file.
 */
#ifndef VORBEL_HOST_DEFAULT_PROFILE_H
#define VORBEL_HOST_DEFAULT_PROFILE_H

#include <glib.h>

/* Returns the default profile path (free with g_free). A relative $XDG_CONFIG_HOME is ignored;
 * an unset or empty $HOME falls back to the user's home folder from the system. */
gchar *vorbel_default_profile(void);

#endif
