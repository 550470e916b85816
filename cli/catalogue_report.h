// cli/catalogue_report.h - --report FILE.jsonl: one JSON line per song of a run, written as
// each one finishes, for a pipeline to pick the results up.
#pragma once

#include <cstdint>
#include <string>

namespace vorbel::cli {

// What became of one song.
enum class SongStatus { MADE, SKIPPED, FAILED };

// One song's line of the report.
struct SongOutcome {
    std::string input;
    std::string output;
    SongStatus status = SongStatus::FAILED;
    int64_t length = -1;    // nanoseconds of the render, -1 when not known
    int64_t bytes = -1;     // the output's size, -1 when there is none
    int64_t elapsed_us = 0; // the time the song took
    std::string error;      // why it failed ("" otherwise)
};

// Returns the name of a status as the report and the summary write it: made, skipped, failed.
const char *status_name(SongStatus status);

// Returns the song's line of the report, without its newline: {"input": ..., "output": ...,
// "status": ..., "length": seconds, "size": bytes, "bitrate": bits per second, "seconds": the
// time taken, "error": text}; a figure not known, and the error of a song that did not fail,
// are null.
std::string report_line(const SongOutcome &outcome);

// Returns text as a JSON string, in quotes, its quotes, backslashes and control characters
// escaped.
std::string json_string(const std::string &text);

// Opens the report for appending (created when missing, never through a link): a run that is
// started again adds its lines after those of the run before, and the last line of an input
// is its outcome. Returns the descriptor, or -1 after one error line.
int open_report(const std::string &path);

// Appends the line in one write, so a reader never sees half a line from it; false after one
// error line.
bool append_report_line(int fd, const std::string &path, const SongOutcome &outcome);

} // namespace vorbel::cli
