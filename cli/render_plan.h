// cli/render_plan.h - how vorbel render shares the cores and the memory out: how many encoders
// work at once on segments of the stream, with how many threads, and how many frames it holds.
#pragma once

#include "cli/encoder_settings.h"
#include "cli/options.h"

#include <cstdint>

namespace vorbel::cli {

// Frames a queue holds between a single visualiser and its encoder, or its PNG encoder.
constexpr int SINGLE_QUEUE_FRAMES = 3;
// Frames a queue holds after a drawing branch's visualiser.
constexpr int CONVERTED_QUEUE_FRAMES = 1;
// A render's video side takes this share of the machine's memory at most (a quarter), so that
// this many renders side by side still fit.
constexpr int MACHINE_MEMORY_SHARE = 4;

// What the machine offers a render.
struct MachineShare {
    int cores = 1;
    double memory_bytes = 0; // physical memory
};

// Returns this machine's cores and memory.
MachineShare this_machine();

// Returns the bytes the video side of a render of width x height may take: grows with the
// frame size from MIN_VIDEO_BUDGET to MAX_VIDEO_BUDGET, and never more than the machine's
// memory over MACHINE_MEMORY_SHARE.
double video_budget_of(int width, int height, const MachineShare &machine);

// Splits the cores and the memory budget between branches working on segments of the stream
// (see segment_encoders.h). length: the render's length in nanoseconds, TIME_NONE if unknown.
EncoderLoad plan_encoder_load(const char *factory, const Options &options, int64_t length,
                              const MachineShare &machine);

} // namespace vorbel::cli
