/* host/default_profile.cpp - the default profile path of the element and the vorbel command.
 * The path and its rules live in the core (core/default_profile.h), shared with the plugins;
 * this hands it out as a GLib string. Holds no state.
 */
#include "host/default_profile.h"

#include "core/default_profile.h"

gchar *vorbel_default_profile(void)
{
    return g_strdup(vorbel_core::DefaultProfileLocation().c_str());
}
