// obs/plugin.cpp - the OBS module vorbel-obs: its locale and the one source type it registers.
// OBS calls obs_module_load once when it loads the plugin file; everything else happens per
// source (obs/vorbel_source.cpp).
#include "obs/vorbel_source.h"

#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vorbel-obs", "en-US")

MODULE_EXPORT const char *obs_module_name(void)
{
    return "vorbel";
}

MODULE_EXPORT const char *obs_module_description(void)
{
    return obs_module_text("Module.Description");
}

bool obs_module_load(void)
{
    const obs_source_info info = vorbel_source_info();
    obs_register_source(&info);
    return true;
}
