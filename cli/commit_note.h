// cli/commit_note.h - the note a sequence's commit leaves in its temporary folder, so that a
// later run can finish a move whose run was killed during it.
#pragma once

#include <cstddef>
#include <string>

namespace vorbel::cli {

constexpr int MAX_SEQUENCE_FRAMES = 100000000; // a %d pattern cannot name more frames than this
// The longest note: "replace", nine digits and a file name of 255 bytes, each on its line. A
// longer file is no note of ours, and is never read past this.
constexpr size_t MAX_COMMIT_NOTE_BYTES = 300;
constexpr char COMMIT_NOTE[] = ".commit"; // its name inside the temporary folder

// What a commit writes down before its first frame moves.
struct CommitNote {
    bool replace = false; // forced (--force): earlier frames are set aside, then removed
    int count = 0;        // frames of the new sequence, 0..count-1
    std::string pattern;  // the file name of the output, such as "f-%05d.png"
};

// Returns the note as it is written: "replace" or "keep", the count and the pattern, each on
// a line of its own.
std::string format_commit_note(const CommitNote &note);

// Reads text as a note; false unless it is exactly what format_commit_note writes for a count
// of 1..MAX_SEQUENCE_FRAMES and a PNG frame pattern of the command's kind that is one file
// name (no '/', no "..", no control character).
bool parse_commit_note(const std::string &text, CommitNote *note);

// What read_commit_note found.
enum class NoteFound {
    NONE,     // no note: its run was killed before its commit began
    READ,     // a note of ours that makes sense
    UNTRUSTED // a link, a pipe, a file of another user, too long, or no note of ours
};

// Reads the note in the temporary folder open at folder_fd: only a regular file of the running
// user, opened without following a link or waiting on a pipe, and at most
// MAX_COMMIT_NOTE_BYTES of it.
NoteFound read_commit_note(int folder_fd, CommitNote *note);

// Writes the note into the temporary folder open at folder_fd as a new file that nothing else
// may be in the way of (no link is followed, an existing name fails); false with errno set.
bool write_commit_note(int folder_fd, const CommitNote &note);

} // namespace vorbel::cli
