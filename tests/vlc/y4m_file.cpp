// tests/vlc/y4m_file.cpp - parses YUV4MPEG2 headers and frames, and follows a growing file.
// VLC's yuv output writes 4:2:0 frames with a bare "FRAME" line, which is all this reads.
#include "tests/vlc/y4m_file.h"

#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorbel_vlc_test {

namespace {

const std::string STREAM_MAGIC = "YUV4MPEG2";
const std::string FRAME_LINE = "FRAME\n";

// Parses a header line into size and rate; false unless it is a 4:2:0 stream (the default
// colour space, or an explicit C420 variant).
bool ParseHeader(const std::string &line, Y4mVideo *video)
{
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != STREAM_MAGIC)
        return false;
    while (words >> word) {
        const std::string value = word.substr(1);
        switch (word[0]) {
        case 'W':
            video->width = std::stoi(value);
            break;
        case 'H':
            video->height = std::stoi(value);
            break;
        case 'F':
            video->frame_rate = value;
            break;
        case 'C':
            if (value.compare(0, 3, "420") != 0)
                return false;
            break;
        default:
            break;
        }
    }
    return video->width > 0 && video->height > 0;
}

size_t PlaneBytes(const Y4mVideo &video)
{
    const size_t chroma = static_cast<size_t>((video.width + 1) / 2) * ((video.height + 1) / 2);
    return static_cast<size_t>(video.width) * video.height + 2 * chroma;
}

} // namespace

bool ReadY4m(const std::string &path, Y4mVideo *video, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    std::string header;
    if (!file || !std::getline(file, header)) {
        *error = path + ": cannot be read";
        return false;
    }
    if (!ParseHeader(header, video)) {
        *error = path + ": not a 4:2:0 YUV4MPEG2 stream: " + header;
        return false;
    }
    const size_t luma_bytes = static_cast<size_t>(video->width) * video->height;
    std::vector<char> planes(PlaneBytes(*video));
    std::string line(FRAME_LINE.size(), '\0');
    while (file.read(&line[0], static_cast<std::streamsize>(line.size())) && line == FRAME_LINE &&
           file.read(planes.data(), static_cast<std::streamsize>(planes.size())))
        video->luma.emplace_back(planes.begin(), planes.begin() + luma_bytes);
    return true;
}

FrameWatch::FrameWatch(const std::string &path) : path_(path)
{
    // The folder is watched, since VLC creates the file only when its output opens.
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
}

FrameWatch::~FrameWatch()
{
    if (inotify_ >= 0)
        close(inotify_);
}

size_t FrameWatch::FramesWritten()
{
    if (header_bytes_ == 0) {
        std::ifstream file(path_, std::ios::binary);
        std::string header;
        Y4mVideo video;
        // A header is whole once its newline is written.
        if (!std::getline(file, header) || file.eof() || !ParseHeader(header, &video))
            return 0;
        header_bytes_ = header.size() + 1;
        frame_bytes_ = FRAME_LINE.size() + PlaneBytes(video);
    }
    struct stat info;
    if (stat(path_.c_str(), &info) != 0 || static_cast<size_t>(info.st_size) < header_bytes_)
        return 0;
    return (static_cast<size_t>(info.st_size) - header_bytes_) / frame_bytes_;
}

bool FrameWatch::WaitForFrames(size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (FramesWritten() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch = {inotify_, POLLIN, 0};
        if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            return FramesWritten() >= count;
        // The events only say that something changed; the file's size says what.
        char events[4096];
        while (read(inotify_, events, sizeof events) > 0) {
        }
    }
    return true;
}

} // namespace vorbel_vlc_test
