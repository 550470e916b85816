// cli/output_file.cpp - keeps a failed or interrupted render from leaving a half-written file.
// The sink writes to a hidden temporary file in the output's own folder (a frame sequence into a
// hidden temporary folder there); only a complete output is moved to the name asked for, and
// anything else is removed again. The move never replaces a file that appeared under the name
// while the render ran (unless forced), and interrupts wait while it runs, so the names hold
// either nothing new or the whole output.
#include "cli/output_file.h"

#include "cli/options.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vorbel::cli {

namespace {

constexpr int MAX_SEQUENCE_FRAMES = 100000000; // a %d pattern cannot name more frames than this
constexpr int MAX_FRAME_DIGITS = 9;            // an index of more digits is no frame of ours
constexpr long DEFAULT_NAME_MAX = 255;         // where the file system does not say
constexpr char TEMP_SUFFIX[] = ".XXXXXX";      // mkstemp's unique part
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers in place before hold_interrupts, put back by finish_output.
struct sigaction saved_handlers[sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0]];
bool interrupts_held = false;

bool ends_with(const std::string &text, const char *suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

void split_path(const std::string &path, std::string *folder, std::string *name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the name of a file beside path, written as path writes its folder ("" for none).
std::string beside(const std::string &path, const std::string &name)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::string file_name_of(const std::string &path)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    return name;
}

// Accepts exactly one "%d" or "%0Nd" (N 1..9) and no other '%' in a file name.
bool is_frame_pattern(const std::string &name)
{
    const size_t percent = name.find('%');
    if (percent == std::string::npos || name.find('%', percent + 1) != std::string::npos)
        return false;
    size_t pos = percent + 1;
    if (pos < name.size() && name[pos] == '0') {
        ++pos;
        if (pos >= name.size() || name[pos] < '1' || name[pos] > '9')
            return false;
        ++pos;
    }
    return pos < name.size() && name[pos] == 'd';
}

// Writes a folder so that a printf-style sink (multifilesink) prints it back unchanged.
std::string escape_percent(const std::string &folder)
{
    std::string escaped;
    for (const char c : folder)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

// Tells whether entry is a frame of the sequence pattern name (both file names); sets index.
bool is_frame_of(const std::string &name, const std::string &entry, int *index)
{
    const size_t percent = name.find('%');
    const std::string prefix = name.substr(0, percent);
    const std::string suffix = name.substr(name.find('d', percent) + 1);
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix))
        return false;
    const std::string digits =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    if (digits.size() > MAX_FRAME_DIGITS ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *index = std::atoi(digits.c_str());
    return sequence_frame_name(name, *index) == entry;
}

// Returns the full names of frames of the sequence at path found in its folder with an index
// of at least from, at most limit of them.
std::vector<std::string> find_frames(const std::string &path, int from, size_t limit)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    std::vector<std::string> found;
    DIR *dir = opendir(folder.c_str());
    for (dirent *entry = dir ? readdir(dir) : nullptr; entry && found.size() < limit;
         entry = readdir(dir)) {
        int index = 0;
        if (is_frame_of(name, entry->d_name, &index) && index >= from)
            found.push_back(beside(path, entry->d_name));
    }
    if (dir)
        closedir(dir);
    return found;
}

// Returns a hidden temporary name for the output's file name that fits the file system's limit
// on names: a long name is shortened (the random part keeps it unique).
std::string temp_name_for(const std::string &folder, const std::string &name)
{
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = DEFAULT_NAME_MAX;
    const size_t room = static_cast<size_t>(name_max) - 1 - (sizeof TEMP_SUFFIX - 1);
    return folder + "/." + name.substr(0, room) + TEMP_SUFFIX;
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

int exists_already(const std::string &name)
{
    return fail(EXIT_FAILED, name, "exists already (use --force to overwrite it)");
}

// Refuses an output name that is taken: a folder always, anything else (a dangling link too)
// unless forced.
int check_name_free(const std::string &name, bool force)
{
    struct stat info;
    if (lstat(name.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode) ||
        (S_ISLNK(info.st_mode) && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return fail(EXIT_FAILED, name, "is a folder");
    return force ? 0 : exists_already(name);
}

// Moves a finished file to its name; without force it fails with EEXIST rather than replace
// anything there. Where the file system has no such rename, a hard link does the same.
bool move_into_place(const std::string &from, const std::string &to, bool force)
{
    if (force)
        return rename(from.c_str(), to.c_str()) == 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

// Reports a failed move: a name taken in the meantime is "exists already".
int cannot_move(OutputFile *output, const std::string &to, int error)
{
    discard_output(output);
    return error == EEXIST ? exists_already(to) : cannot_write(*output, error);
}

// Removes the frames an earlier, longer sequence left past the end of the new one.
void remove_stale_frames(const std::string &path, int count)
{
    for (const std::string &stale : find_frames(path, count, SIZE_MAX))
        unlink(stale.c_str());
}

int commit_sequence(OutputFile *output)
{
    const std::string name = file_name_of(output->path);
    int count = 0;
    struct stat info;
    while (count < MAX_SEQUENCE_FRAMES &&
           lstat((output->temp + "/" + sequence_frame_name(name, count)).c_str(), &info) == 0)
        ++count;
    for (int index = 0; index < count; ++index) {
        const std::string to = beside(output->path, sequence_frame_name(name, index));
        if (move_into_place(output->temp + "/" + sequence_frame_name(name, index), to,
                            output->force))
            continue;
        const int error = errno;
        // Frames already moved go back, so the names hold nothing new.
        for (int undo = 0; undo < index; ++undo) {
            const std::string frame = sequence_frame_name(name, undo);
            rename(beside(output->path, frame).c_str(), (output->temp + "/" + frame).c_str());
        }
        return cannot_move(output, to, error);
    }
    if (output->force)
        remove_stale_frames(output->path, count);
    discard_output(output);
    return 0;
}

} // namespace

OutputKind classify_output(const std::string &path)
{
    const std::string name = file_name_of(path);
    if (name.find('%') != std::string::npos)
        return is_frame_pattern(name) && ends_with(name, ".png") ? OutputKind::PNG_SEQUENCE
                                                                 : OutputKind::UNKNOWN;
    if (ends_with(name, ".webm"))
        return OutputKind::WEBM;
    if (ends_with(name, ".mkv"))
        return OutputKind::MKV;
    if (ends_with(name, ".mp4"))
        return OutputKind::MP4;
    if (ends_with(name, ".png"))
        return OutputKind::PNG;
    return OutputKind::UNKNOWN;
}

std::string sequence_frame_name(const std::string &pattern, int index)
{
    // The file name holds exactly one integer conversion (is_frame_pattern) and any '%' before
    // it is escaped (escape_percent), so this is safe. The name is measured first: one cut to a
    // fixed buffer would name another file.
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
    output->force = force;
    const bool sequence = output->kind == OutputKind::PNG_SEQUENCE;
    const std::string first =
        sequence ? beside(output->path, sequence_frame_name(name, 0)) : output->path;
    if (const int code = check_name_free(first, force))
        return code;
    const std::vector<std::string> taken =
        sequence && !force ? find_frames(output->path, 0, 1) : std::vector<std::string>();
    if (!taken.empty())
        return exists_already(taken.front());
    if (sequence) {
        std::string temp = folder + "/.vorbel-frames-XXXXXX";
        if (!mkdtemp(&temp[0]))
            return cannot_write(*output, errno);
        output->temp = temp;
        output->location = escape_percent(temp) + "/" + name;
        return 0;
    }
    std::string temp = temp_name_for(folder, name);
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
    if (output->kind == OutputKind::PNG_SEQUENCE)
        return commit_sequence(output);
    if (!move_into_place(output->temp, output->path, output->force))
        return cannot_move(output, output->path, errno);
    output->temp.clear();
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

void hold_interrupts()
{
    if (interrupts_held)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0]; ++i)
        sigaction(HELD_SIGNALS[i], &ignore, &saved_handlers[i]);
    interrupts_held = true;
}

int finish_output(OutputFile *output, int result)
{
    // The run is over: an interrupt now could only cut the commit or the clean-up short.
    hold_interrupts();
    if (result == 0)
        result = commit_output(output);
    else
        discard_output(output);
    for (size_t i = 0; i < sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0]; ++i)
        sigaction(HELD_SIGNALS[i], &saved_handlers[i], nullptr);
    interrupts_held = false;
    return result;
}

} // namespace vorbel::cli
