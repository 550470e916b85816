// cli/render_summary.h - the line a finished render or still ends with: what it made and how
// fast.
#pragma once

#include "cli/output_file.h"

#include <cstdint>
#include <string>

namespace vorbel::cli {

// What a finished render made.
struct RenderResult {
    std::string path;       // the file written (or the frame pattern)
    int64_t length = 0;     // nanoseconds of video
    int64_t bytes = 0;      // the file's size; for a frame pattern, of all frames
    int64_t elapsed_us = 0; // the time the render took
};

// Returns the closing line, such as "out.mp4: 0:30.0, 54.3 MB, 14.5 Mbit/s, made in 7.4 s
// (4.0x real time)".
std::string render_summary(const RenderResult &result);

// What a finished still made.
struct StillResult {
    std::string path; // the PNG file written
    int width = 0;    // its size in pixels
    int height = 0;
    int64_t at = 0;         // nanoseconds into the input: the time the frame shows
    int64_t elapsed_us = 0; // the time the still took
};

// Returns the closing line of a still, such as "cover.png: 1280x720, the frame at 2:05.0,
// made in 3.1 s".
std::string still_summary(const StillResult &result);

// Prints the closing line of a committed output of frames frames at fps on stderr; a frame
// pattern's size is that of all its frames.
void print_render_summary(const OutputFile &output, int64_t frames, int fps, int64_t elapsed_us);

} // namespace vorbel::cli
