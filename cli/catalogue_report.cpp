// cli/catalogue_report.cpp - writes the JSON lines of --report. Each line is written by one
// write() to a file opened for appending, so a pipeline reading the file as it grows sees
// whole lines; several processes must still not share one file on shared storage (appends over
// NFS are not atomic), so each array task writes a report of its own.
#include "cli/catalogue_report.h"

#include "cli/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr double MICROSECONDS_PER_SECOND = 1e6;

std::string json_number(double value, const char *format)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

const char *status_name(SongStatus status)
{
    switch (status) {
    case SongStatus::MADE:
        return "made";
    case SongStatus::SKIPPED:
        return "skipped";
    case SongStatus::FAILED:
        break;
    }
    return "failed";
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string report_line(const SongOutcome &outcome)
{
    const bool timed = outcome.length > 0;
    const double seconds = timed ? static_cast<double>(outcome.length) / NSECONDS_PER_SECOND : 0;
    const std::string length = timed ? json_number(seconds, "%.3f") : "null";
    const std::string size = outcome.bytes >= 0 ? std::to_string(outcome.bytes) : "null";
    const std::string bitrate =
        timed && outcome.bytes >= 0 ? json_number(outcome.bytes * 8.0 / seconds, "%.0f") : "null";
    const std::string error = outcome.error.empty() ? "null" : json_string(outcome.error);
    return "{\"input\":" + json_string(outcome.input) +
           ",\"output\":" + json_string(outcome.output) + ",\"status\":\"" +
           status_name(outcome.status) + "\",\"length\":" + length + ",\"size\":" + size +
           ",\"bitrate\":" + bitrate + ",\"seconds\":" +
           json_number(static_cast<double>(outcome.elapsed_us) / MICROSECONDS_PER_SECOND, "%.3f") +
           ",\"error\":" + error + "}";
}

int open_report(const std::string &path)
{
    const int fd = open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        report(path, std::string("cannot write the report: ") + std::strerror(errno));
    return fd;
}

bool append_report_line(int fd, const std::string &path, const SongOutcome &outcome)
{
    const std::string line = report_line(outcome) + "\n";
    const ssize_t written = write(fd, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return true;
    const std::string reason = written < 0 ? std::strerror(errno) : "short write";
    return report(path, "cannot write the report: " + reason);
}

} // namespace vorbel::cli
