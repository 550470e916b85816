// cli/progress_line.cpp - rewrites one stderr line in place ("\r") from the frame count the run
// loop's timer hands it; the loop ends the line before any other line goes to stderr.
#include "cli/progress_line.h"

#include "cli/options.h"

#include <gst/gst.h>

#include <cstdio>

namespace vorbel::cli {

namespace {

constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

} // namespace

void show_progress(ProgressLine *line, const std::string &task, const FrameCount &count,
                   int64_t elapsed_us, int64_t expected)
{
    const int64_t first = count.first_pts.load();
    const int64_t end = count.end_pts.load();
    if (first == TIME_NONE)
        return;
    const double done = static_cast<double>(end - first) / GST_SECOND;
    const double elapsed = static_cast<double>(elapsed_us) / MICROSECONDS_PER_SECOND;
    const double speed = elapsed > 0.0 ? done / elapsed : 0.0;
    const int64_t elapsed_ns = static_cast<int64_t>(elapsed * GST_SECOND);
    if (expected != TIME_NONE && expected > 0) {
        const double total = static_cast<double>(expected) / GST_SECOND;
        const double share = done < total ? done / total : 1.0;
        const double left = speed > 0.0 ? (total - done) / speed : 0.0;
        std::fprintf(stderr, "\rvorbel: %s %3d%%  %s elapsed  %.1fx real time  ETA %s   ",
                     task.c_str(), static_cast<int>(share * 100.0), format_time(elapsed_ns).c_str(),
                     speed, format_time(static_cast<int64_t>(left * GST_SECOND)).c_str());
    } else {
        std::fprintf(stderr, "\rvorbel: %s %s done  %s elapsed  %.1fx real time   ", task.c_str(),
                     format_time(static_cast<int64_t>(done * GST_SECOND)).c_str(),
                     format_time(elapsed_ns).c_str(), speed);
    }
    line->shown = true;
}

void end_progress_line(ProgressLine *line)
{
    if (line->shown)
        std::fputc('\n', stderr);
    line->shown = false;
}

} // namespace vorbel::cli
