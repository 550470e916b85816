// obs/vorbel_source.h - the source type "vorbel visualisation" (id vorbel_source).
#pragma once

#include <obs-module.h>

// Returns the description of the source type, for obs_register_source.
obs_source_info vorbel_source_info();
