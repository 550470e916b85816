// cli/pipeline_run.h - runs a built pipeline to its end and turns what happens into exit codes.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

#include <atomic>
#include <string>

namespace vorbel::cli {

// The frames the visualiser has put out so far, written from the streaming thread.
struct FrameCount {
    std::atomic<int64_t> frames{0};            // frames seen
    std::atomic<int64_t> first_pts{TIME_NONE}; // timestamp of the first frame
    std::atomic<int64_t> end_pts{TIME_NONE};   // timestamp + duration of the newest frame
};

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
    bool progress = false;        // print a progress line on stderr
    bool interactive = false;     // keys q, Esc, f and space; Ctrl-C ends with success
    bool live = false;            // the source is live: no preroll, no stall watch
    bool fullscreen = false;      // start in fullscreen where the video sink can
    bool verbose = false;
};

// Returns a plan for pipeline naming the input by label, with the options' part of the input
// (start, duration), fullscreen and verbosity.
RunPlan make_plan(GstElement *pipeline, GstElement *source, const std::string &label,
                  const char *task, const Options &options);

// Counts the frames leaving the visualiser into count (which must outlive the pipeline).
void count_frames(GstElement *vis, FrameCount *count);

// Plays the pipeline to its end: returns 0 after EOS (or a quit key), EXIT_FAILED after one
// error line. Leaves the pipeline in the NULL state.
int run_pipeline(const RunPlan &plan, FrameCount *count);

// Prints the error line of an error message, naming the input or output it concerns.
void report_error(const RunPlan &plan, GstMessage *message, const std::string &missing_plugin);

} // namespace vorbel::cli
