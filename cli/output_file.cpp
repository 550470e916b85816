// cli/output_file.cpp - keeps a failed or interrupted render from leaving a half-written file.
// The sink writes to a hidden temporary file in the output's own folder (a frame sequence into a
// hidden temporary folder there); only a complete output is renamed to the name asked for, which
// within one folder is atomic, and anything else is removed again.
#include "cli/output_file.h"

#include "cli/options.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vorbel::cli {

namespace {

constexpr int MAX_SEQUENCE_FRAMES = 100000000; // a %d pattern cannot name more frames than this

bool ends_with(const std::string &text, const char *suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Accepts exactly one "%d" or "%0Nd" (N 1..9) and no other '%' in a sequence pattern.
bool is_frame_pattern(const std::string &path)
{
    const size_t percent = path.find('%');
    if (percent == std::string::npos || path.find('%', percent + 1) != std::string::npos)
        return false;
    // The frame number belongs in the file name; a numbered folder would take every frame.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > percent)
        return false;
    size_t pos = percent + 1;
    if (pos < path.size() && path[pos] == '0') {
        ++pos;
        if (pos >= path.size() || path[pos] < '1' || path[pos] > '9')
            return false;
        ++pos;
    }
    return pos < path.size() && path[pos] == 'd';
}

void split_path(const std::string &path, std::string *folder, std::string *name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the temporary file the permissions a newly created output would have.
void apply_default_mode(int fd)
{
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

int cannot_write(const OutputFile &output, int error)
{
    return fail(EXIT_FAILED, output.path, std::string("cannot write: ") + std::strerror(error));
}

} // namespace

OutputKind classify_output(const std::string &path)
{
    if (path.find('%') != std::string::npos)
        return is_frame_pattern(path) && ends_with(path, ".png") ? OutputKind::PNG_SEQUENCE
                                                                 : OutputKind::UNKNOWN;
    if (ends_with(path, ".webm"))
        return OutputKind::WEBM;
    if (ends_with(path, ".mkv"))
        return OutputKind::MKV;
    if (ends_with(path, ".mp4"))
        return OutputKind::MP4;
    if (ends_with(path, ".png"))
        return OutputKind::PNG;
    return OutputKind::UNKNOWN;
}

std::string sequence_frame_name(const std::string &pattern, int index)
{
    // The pattern holds exactly one integer conversion (is_frame_pattern), so this is safe.
    // The name is measured first: one cut to a fixed buffer would name another file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, pattern.c_str(), index);
    std::string name(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::snprintf(&name[0], name.size() + 1, pattern.c_str(), index);
#pragma GCC diagnostic pop
    return name;
}

int prepare_output(OutputFile *output, bool force)
{
    std::string folder, name;
    split_path(output->path, &folder, &name);
    const bool sequence = output->kind == OutputKind::PNG_SEQUENCE;
    const std::string first = sequence ? sequence_frame_name(output->path, 0) : output->path;
    struct stat info;
    if (stat(first.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail(EXIT_FAILED, first, "is a folder");
        if (!force)
            return fail(EXIT_FAILED, first, "exists already (use --force to overwrite it)");
    }
    if (sequence) {
        std::string temp = folder + "/.vorbel-frames-XXXXXX";
        if (!mkdtemp(&temp[0]))
            return cannot_write(*output, errno);
        output->temp = temp;
        output->location = temp + "/" + name;
        return 0;
    }
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return cannot_write(*output, errno);
    apply_default_mode(fd);
    close(fd);
    output->temp = temp;
    output->location = temp;
    return 0;
}

int commit_output(OutputFile *output)
{
    if (output->kind != OutputKind::PNG_SEQUENCE) {
        if (rename(output->temp.c_str(), output->path.c_str()) != 0) {
            const int error = errno;
            discard_output(output);
            return cannot_write(*output, error);
        }
        output->temp.clear();
        return 0;
    }
    std::string folder, name;
    split_path(output->path, &folder, &name);
    for (int index = 0; index < MAX_SEQUENCE_FRAMES; ++index) {
        const std::string from = output->temp + "/" + sequence_frame_name(name, index);
        if (access(from.c_str(), F_OK) != 0)
            break;
        if (rename(from.c_str(), sequence_frame_name(output->path, index).c_str()) != 0) {
            const int error = errno;
            discard_output(output);
            return cannot_write(*output, error);
        }
    }
    discard_output(output);
    return 0;
}

void discard_output(OutputFile *output)
{
    if (output->temp.empty())
        return;
    if (output->kind == OutputKind::PNG_SEQUENCE) {
        DIR *folder = opendir(output->temp.c_str());
        for (dirent *entry = folder ? readdir(folder) : nullptr; entry; entry = readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink((output->temp + "/" + entry->d_name).c_str());
        }
        if (folder)
            closedir(folder);
        rmdir(output->temp.c_str());
    } else {
        unlink(output->temp.c_str());
    }
    output->temp.clear();
}

int finish_output(OutputFile *output, int result)
{
    if (result == 0)
        return commit_output(output);
    discard_output(output);
    return result;
}

} // namespace vorbel::cli
