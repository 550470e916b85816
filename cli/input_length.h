// cli/input_length.h - how long a render of an input will be, where that is known before it
// starts: what shares its segments out, and what a run of many songs schedules by.
#pragma once

#include "cli/audio_source.h"
#include "cli/options.h"

#include <cstdint>

namespace vorbel::cli {

// Returns the length of a local file as the discoverer reads it, TIME_NONE when it cannot (a
// stream, or a URI that would keep the render waiting on a network).
int64_t file_length(const Input &input);

// Returns the render's length when it is known before it starts (TIME_NONE: not): demo, the
// demo's when not TIME_NONE, or the part of a local file that --start and --duration leave.
int64_t known_length(const Options &options, const Input &input, int64_t demo);

} // namespace vorbel::cli
