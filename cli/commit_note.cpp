// cli/commit_note.cpp - writes and reads a sequence commit's note. The note is the one thing a
// later run reads from a killed run's folder, so it is read as untrusted input: by descriptor,
// as a regular file of the running user, with a size limit, and accepted only in the one form
// this file writes. Used by output_file.cpp; the fuzz target tests/fuzz/commit_note_fuzz.cpp
// reads arbitrary notes through it.
#include "cli/commit_note.h"

#include "cli/output_names.h"
#include "cli/owned_temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorbel::cli {

namespace {

constexpr size_t MAX_COUNT_DIGITS = 9; // MAX_SEQUENCE_FRAMES has nine
constexpr size_t MAX_PATTERN_BYTES = 255;
constexpr char KEEP[] = "keep";
constexpr char REPLACE[] = "replace";

// Splits text into lines that each end with '\n'; false when its last line has none.
bool split_lines(const std::string &text, std::string lines[], size_t wanted)
{
    size_t start = 0;
    for (size_t i = 0; i < wanted; ++i) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        lines[i] = text.substr(start, end - start);
        start = end + 1;
    }
    return start == text.size();
}

// Reads a count written by format_commit_note: digits, no leading zero, 1..MAX_SEQUENCE_FRAMES.
bool parse_count(const std::string &text, int *count)
{
    if (text.empty() || text.size() > MAX_COUNT_DIGITS || text[0] == '0' ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *count = std::stoi(text);
    return *count <= MAX_SEQUENCE_FRAMES;
}

bool is_plain_file_name(const std::string &name)
{
    if (name.empty() || name.size() > MAX_PATTERN_BYTES || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::string format_commit_note(const CommitNote &note)
{
    return std::string(note.replace ? REPLACE : KEEP) + "\n" + std::to_string(note.count) + "\n" +
           note.pattern + "\n";
}

bool parse_commit_note(const std::string &text, CommitNote *note)
{
    std::string lines[3];
    if (text.size() > MAX_COMMIT_NOTE_BYTES || !split_lines(text, lines, 3))
        return false;
    if (lines[0] != KEEP && lines[0] != REPLACE)
        return false;
    int count = 0;
    if (!parse_count(lines[1], &count) || !is_plain_file_name(lines[2]) ||
        classify_output(lines[2]) != OutputKind::PNG_SEQUENCE)
        return false;
    note->replace = lines[0] == REPLACE;
    note->count = count;
    note->pattern = lines[2];
    return true;
}

NoteFound read_commit_note(int folder_fd, CommitNote *note)
{
    struct stat info;
    if (fstatat(folder_fd, COMMIT_NOTE, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NoteFound::NONE : NoteFound::UNTRUSTED;
    const int fd = open_own_entry(folder_fd, COMMIT_NOTE, false);
    if (fd < 0)
        return NoteFound::UNTRUSTED;
    // One byte past the limit tells a note that is too long, whatever its size said.
    std::string text(MAX_COMMIT_NOTE_BYTES + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t read_now = read(fd, &text[got], text.size() - got);
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now <= 0)
            break;
        got += static_cast<size_t>(read_now);
    }
    close(fd);
    text.resize(got);
    return parse_commit_note(text, note) ? NoteFound::READ : NoteFound::UNTRUSTED;
}

bool write_commit_note(int folder_fd, const CommitNote &note)
{
    const int fd =
        openat(folder_fd, COMMIT_NOTE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = format_commit_note(note);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t now = write(fd, text.data() + written, text.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0) {
            const int error = now < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return false;
        }
        written += static_cast<size_t>(now);
    }
    return close(fd) == 0;
}

} // namespace vorbel::cli
