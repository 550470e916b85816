// cli/pipeline_run.h - runs a built pipeline to its end and turns what happens into exit codes.
#pragma once

#include "cli/frame_probe.h"
#include "cli/options.h"
#include "cli/run_plan.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// Returns a plan for pipeline naming the input by label, with the options' part of the input
// (start, duration), fullscreen and verbosity.
RunPlan make_plan(GstElement *pipeline, GstElement *source, const std::string &label,
                  const char *task, const Options &options);

// Plays the pipeline to its end: returns 0 after EOS (or a quit key), EXIT_FAILED after one
// error line. Leaves the pipeline in the NULL state.
int run_pipeline(const RunPlan &plan, FrameCount *count);

} // namespace vorbel::cli
