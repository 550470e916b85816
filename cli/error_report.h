// cli/error_report.h - one error line for the user: for a failed step, and for the errors a
// pipeline posts on its bus.
#pragma once

#include "cli/run_plan.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// Keeps the description of a missing-plugin message in description; returns false, and leaves
// description alone, for any other message.
bool note_missing_plugin(GstMessage *message, std::string *description);

// Prints the error line of an error message, naming the input or output it concerns.
void report_error(const RunPlan &plan, GstMessage *message, const std::string &missing_plugin);

// Reads the messages waiting on the pipeline's bus up to the first error, noting missing plugins
// and an end of stream (sets *ended) on the way; prints that error's line and returns true, or
// returns false when no error was waiting.
bool report_waiting_error(const RunPlan &plan, std::string *missing_plugin, bool *ended);

// Prints why the pipeline did not start: the first error waiting on its bus, else a line saying
// that it could not start.
void report_start_failure(const RunPlan &plan, std::string *missing_plugin);

} // namespace vorbel::cli
