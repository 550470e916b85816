// cli/progress_line.h - the line on stderr that shows how far a render has come.
#pragma once

#include "cli/frame_probe.h"

#include <cstdint>
#include <string>

namespace vorbel::cli {

// Whether a progress line stands on stderr, waiting for its end.
struct ProgressLine {
    bool shown = false;
};

// Rewrites the progress line of task: share done, time taken, speed against real time and time
// left (the share and time left only when expected, the output's length, is known). Does
// nothing before the first frame.
void show_progress(ProgressLine *line, const std::string &task, const FrameCount &count,
                   int64_t elapsed_us, int64_t expected);

// Ends a progress line that is shown, so that the next line starts on its own.
void end_progress_line(ProgressLine *line);

} // namespace vorbel::cli
