// cli/stall_watch.h - stops a run whose pipeline puts out no frame for STALL_SECONDS, so that no
// input can hang the command.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace vorbel::cli {

constexpr int64_t STALL_SECONDS = 30; // a run without a new frame this long has stalled
constexpr GstClockTime STALL_TIMEOUT = STALL_SECONDS * GST_SECOND;

// When the frame count last changed.
struct StallWatch {
    int64_t last_frames = -1; // frame count at the last change; -1 before the first look
    int64_t last_change_us = 0;
};

// Starts the watch at now_us (monotonic microseconds).
void start_stall_watch(StallWatch *watch, int64_t now_us);

// Returns true when frames has not changed for STALL_SECONDS up to now_us; a held run (paused, or
// live and so never stalled) counts as changing.
bool is_stalled(StallWatch *watch, int64_t frames, int64_t now_us, bool held);

// Prints the error line of a stalled run, naming the input; returns EXIT_FAILED.
int report_stall(const std::string &input_label);

} // namespace vorbel::cli
