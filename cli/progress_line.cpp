// cli/progress_line.cpp - rewrites one stderr line in place ("\r") from the frame count the run
// loop's timer hands it. The status line of play and live (now_playing.cpp) is written through
// it too. It keeps which line stands on stderr, so that a warning or error line (options.cpp's
// warn) ends it first and always starts on its own line.
#include "cli/progress_line.h"

#include "cli/options.h"

#include <gst/gst.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vorbel::cli {

namespace {

constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;

ProgressLine *standing_line = nullptr; // the line shown on stderr and not yet ended

// Returns the characters a line may have without wrapping (a wrapped line cannot be rewritten
// in place); 0 for no limit when stderr is no terminal.
size_t line_limit()
{
    struct winsize size = {};
    if (!isatty(STDERR_FILENO) || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return 0;
    return size.ws_col - 1;
}

// Cuts text to limit characters (UTF-8 sequences count once and are never split); returns the
// characters kept.
size_t cut_to(std::string *text, size_t limit)
{
    size_t characters = 0;
    for (size_t i = 0; i < text->size(); ++i) {
        const bool continues = (static_cast<unsigned char>((*text)[i]) & 0xC0) == 0x80;
        if (continues)
            continue;
        if (limit > 0 && characters == limit) {
            text->resize(i);
            break;
        }
        characters++;
    }
    return characters;
}

} // namespace

void rewrite_line(ProgressLine *line, const std::string &text, const std::string &tail)
{
    std::string kept = tail;
    const size_t limit = line_limit();
    const size_t tail_width = cut_to(&kept, limit);
    std::string shown = text;
    // A limit of 0 is none: the text keeps at least one character beside the tail.
    const size_t width =
        cut_to(&shown, limit == 0 ? 0 : std::max<size_t>(1, limit - tail_width)) + tail_width;
    shown += kept;
    if (width < line->width)
        shown.append(line->width - width, ' ');
    std::fprintf(stderr, "\r%s", shown.c_str());
    std::fflush(stderr);
    line->width = width;
    line->shown = true;
    standing_line = line;
}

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
    char text[256];
    if (expected != TIME_NONE && expected > 0) {
        const double total = static_cast<double>(expected) / GST_SECOND;
        note_pace(&line->eta, elapsed_us, done, total);
        const double share = done < total ? done / total : 1.0;
        const double left = seconds_left(line->eta, done, total);
        const std::string eta =
            left < 0.0 ? "" : "  ETA " + format_time(static_cast<int64_t>(left * GST_SECOND));
        std::snprintf(text, sizeof text, "vorbel: %s %3d%%  %s elapsed  %.1fx real time%s",
                      task.c_str(), static_cast<int>(share * 100.0),
                      format_time(elapsed_ns).c_str(), speed, eta.c_str());
    } else {
        std::snprintf(text, sizeof text, "vorbel: %s %s done  %s elapsed  %.1fx real time",
                      task.c_str(), format_time(static_cast<int64_t>(done * GST_SECOND)).c_str(),
                      format_time(elapsed_ns).c_str(), speed);
    }
    rewrite_line(line, text);
}

void end_progress_line(ProgressLine *line)
{
    if (line->shown)
        std::fputc('\n', stderr);
    line->shown = false;
    line->width = 0;
    if (standing_line == line)
        standing_line = nullptr;
}

void end_shown_progress_line()
{
    if (standing_line)
        end_progress_line(standing_line);
}

} // namespace vorbel::cli
