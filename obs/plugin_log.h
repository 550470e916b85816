// obs/plugin_log.h - the plugin's lines in OBS's log, each after the one prefix "[vorbel-obs]",
// so a user finds them all with one search.
#pragma once

#include <util/base.h>

// Logs a printf-style line at an OBS log level (LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG).
#define VORBEL_OBS_LOG(level, format, ...) blog(level, "[vorbel-obs] " format, __VA_ARGS__)
