// cli/run_plan.h - what the run loop, the error report and the stall watch know of a pipeline:
// its parts that name an error, how the work is called and how it is run.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// What run_pipeline needs to know about a pipeline.
struct RunPlan {
    GstElement *pipeline = nullptr;
    GstElement *source = nullptr; // the audio source bin: its errors name the input
    std::string input_label;
    GstElement *output = nullptr; // the sink writing the output: its errors name it
    std::string output_label;
    std::string task = "render";  // how the progress line names the work
    int64_t start = TIME_NONE;    // the part of a file played (trim_audio), checked
    int64_t duration = TIME_NONE; // against the file's length after preroll
    int64_t expected = TIME_NONE; // the length of the output, when known before it starts
    bool progress = false;        // print a progress line (or status line) on stderr
    bool interactive = false;     // keys q, Esc, f and space; Ctrl-C ends with success
    bool live = false;            // the source is live: no preroll, no stall watch
    bool fullscreen = false;      // start in fullscreen where the video sink can
    bool verbose = false;
    std::string playing_name;   // what the status line of play and live shows before any tags
    int64_t position_start = 0; // where in the input the status line's position starts
};

} // namespace vorbel::cli
