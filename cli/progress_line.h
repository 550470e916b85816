// cli/progress_line.h - the line on stderr that shows how far a render has come.
#pragma once

#include "cli/eta_estimate.h"
#include "cli/frame_probe.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorbel::cli {

// Whether a progress line stands on stderr, waiting for its end, and what it has shown.
struct ProgressLine {
    bool shown = false;
    size_t width = 0; // characters shown, so that a shorter line can blank the rest
    EtaEstimate eta;  // the pace behind the time left
};

// Rewrites the progress line of task: share done, time taken, speed against real time and time
// left (the share only when expected, the output's length, is known; the time left only once
// the pace has settled). Does nothing before the first frame.
void show_progress(ProgressLine *line, const std::string &task, const FrameCount &count,
                   int64_t elapsed_us, int64_t expected);

// Rewrites the line with text and then tail; when stderr is a terminal, text is cut so that
// both fit its width.
void rewrite_line(ProgressLine *line, const std::string &text, const std::string &tail = "");

// Ends a progress line that is shown, so that the next line starts on its own.
void end_progress_line(ProgressLine *line);

// Ends whichever progress line is shown; every warning and error line calls it first.
void end_shown_progress_line();

} // namespace vorbel::cli
