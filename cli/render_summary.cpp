// cli/render_summary.cpp - formats the closing line of a render: the file, its length, size and
// mean bitrate, and the time taken as seconds and as a multiple of real time; and that of a
// still: the file, its size and the time of its frame. Both go to stderr on every run that
// succeeds, terminal or not, so that a log shows what was made.
#include "cli/render_summary.h"

#include "cli/options.h"

#include <sys/stat.h>

#include <cstdio>

namespace vorbel::cli {

namespace {

constexpr double MICROSECONDS = 1e6;
constexpr double NANOSECONDS = 1e9;
constexpr double MEGA = 1e6;
constexpr int64_t HALF_TENTH = NSECONDS_PER_SECOND / 20;

// Returns the size stat reports, or 0 when stat fails, so an unreadable file adds nothing to a
// sum.
int64_t file_bytes(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

} // namespace

std::string render_summary(const RenderResult &result)
{
    const double seconds = static_cast<double>(result.length) / NANOSECONDS;
    const double elapsed = static_cast<double>(result.elapsed_us) / MICROSECONDS;
    const double megabytes = static_cast<double>(result.bytes) / MEGA;
    const double bitrate = seconds > 0 ? static_cast<double>(result.bytes) * 8 / seconds / MEGA : 0;
    char tail[160];
    std::snprintf(tail, sizeof tail, ", %.1f MB, %.1f Mbit/s, made in %.1f s", megabytes, bitrate,
                  elapsed);
    // The length to the nearest tenth: a render of 30 s may end a sample short of it.
    const std::string length = format_time(result.length + HALF_TENTH, 1);
    std::string line = result.path + ": " + length + tail;
    if (elapsed > 0 && seconds > 0) {
        char speed[48];
        std::snprintf(speed, sizeof speed, " (%.1fx real time)", seconds / elapsed);
        line += speed;
    }
    return line;
}

std::string still_summary(const StillResult &result)
{
    char tail[160];
    std::snprintf(tail, sizeof tail, ": %dx%d, the frame at %s, made in %.1f s", result.width,
                  result.height, format_time(result.at, 1).c_str(),
                  static_cast<double>(result.elapsed_us) / MICROSECONDS);
    return result.path + tail;
}

void print_render_summary(const OutputFile &output, int64_t frames, int fps, int64_t elapsed_us)
{
    RenderResult result;
    result.path = output.path;
    // Multiplying before the integer division keeps the fraction of a second: 100 frames at 30 fps
    // give 3333333333 ns. An fps of 0 gives length 0.
    result.length = fps > 0 ? frames * static_cast<int64_t>(NANOSECONDS) / fps : 0;
    result.elapsed_us = elapsed_us;
    if (output.kind == OutputKind::PNG_SEQUENCE) {
        for (int64_t index = 0; index < frames; ++index)
            result.bytes += file_bytes(sequence_frame_name(output.path, static_cast<int>(index)));
    } else {
        result.bytes = file_bytes(output.path);
    }
    std::fprintf(stderr, "%s\n", render_summary(result).c_str());
}

} // namespace vorbel::cli
