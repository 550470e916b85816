// cli/demo_tune.h - the core's demo tune (core/demo_tune.h) under the command's names: the
// audio source plays it, play names it, render and still measure their --start and --at by it.
#pragma once

#include "core/demo_tune.h"

namespace vorbel::cli {

using vorbel_core::DEMO_CHANNELS;
using vorbel_core::DEMO_NANOSECONDS;
using vorbel_core::DEMO_RATE;
using vorbel_core::DEMO_SAMPLES;
using vorbel_core::DEMO_TITLE;
using vorbel_core::synthesize_demo;

} // namespace vorbel::cli
