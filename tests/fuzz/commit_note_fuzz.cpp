// tests/fuzz/commit_note_fuzz.cpp - the note a killed sequence commit leaves behind, read as
// the untrusted file it may be: any bytes through parse_commit_note and read_commit_note.
// Properties checked:
// - a note it accepts is exactly what format_commit_note writes for it (one form only), at
//   most MAX_COMMIT_NOTE_BYTES, with a count of 1..MAX_SEQUENCE_FRAMES and a pattern that is a
//   PNG frame pattern of one file name: no '/', no "..", no control character;
// - read from a file, the same bytes give the same verdict and the same note, and bytes past
//   the size limit are refused however they start;
// - a note it accepts, written anew with write_commit_note, reads back the same, and writing
//   it where a note already is fails without changing that note.
#include "cli/commit_note.h"
#include "cli/output_names.h"
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using namespace vorbel::cli;

namespace {

// The scratch folder, open, as the command has a temporary folder open.
int ScratchDescriptor()
{
    static const int fd = open(vorbel_fuzz::ScratchFolder().c_str(), O_RDONLY | O_DIRECTORY);
    FUZZ_REQUIRE(fd >= 0);
    return fd;
}

bool SameNote(const CommitNote &a, const CommitNote &b)
{
    return a.replace == b.replace && a.count == b.count && a.pattern == b.pattern;
}

void CheckAccepted(const std::string &text, const CommitNote &note)
{
    FUZZ_REQUIRE(text.size() <= MAX_COMMIT_NOTE_BYTES);
    FUZZ_REQUIRE(format_commit_note(note) == text);
    FUZZ_REQUIRE(note.count >= 1 && note.count <= MAX_SEQUENCE_FRAMES);
    FUZZ_REQUIRE(classify_output(note.pattern) == OutputKind::PNG_SEQUENCE);
    FUZZ_REQUIRE(note.pattern.find('/') == std::string::npos);
    FUZZ_REQUIRE(note.pattern.find("..") == std::string::npos);
    for (const char c : note.pattern)
        FUZZ_REQUIRE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

void CheckRead(const std::string &text, bool accepted, const CommitNote &parsed)
{
    const std::string path = vorbel_fuzz::ScratchFolder() + "/" + COMMIT_NOTE;
    vorbel_fuzz::WriteBytes(path, text);
    CommitNote read;
    const NoteFound found = read_commit_note(ScratchDescriptor(), &read);
    FUZZ_REQUIRE(found == (accepted ? NoteFound::READ : NoteFound::UNTRUSTED));
    if (accepted)
        FUZZ_REQUIRE(SameNote(read, parsed));
    // Past the limit, the bytes are refused even when they start with a whole note.
    if (accepted) {
        vorbel_fuzz::WriteBytes(path, text + std::string(MAX_COMMIT_NOTE_BYTES, '\n'));
        FUZZ_REQUIRE(read_commit_note(ScratchDescriptor(), &read) == NoteFound::UNTRUSTED);
    }
    FUZZ_REQUIRE(unlink(path.c_str()) == 0);
    FUZZ_REQUIRE(read_commit_note(ScratchDescriptor(), &read) == NoteFound::NONE);
}

void CheckWritten(const CommitNote &note)
{
    const std::string path = vorbel_fuzz::ScratchFolder() + "/" + COMMIT_NOTE;
    FUZZ_REQUIRE(write_commit_note(ScratchDescriptor(), note));
    CommitNote read;
    FUZZ_REQUIRE(read_commit_note(ScratchDescriptor(), &read) == NoteFound::READ);
    FUZZ_REQUIRE(SameNote(read, note));
    CommitNote other = note;
    other.count = note.count == 1 ? 2 : 1;
    FUZZ_REQUIRE(!write_commit_note(ScratchDescriptor(), other) && errno == EEXIST);
    FUZZ_REQUIRE(vorbel_fuzz::ReadBytes(path) == format_commit_note(note));
    FUZZ_REQUIRE(unlink(path.c_str()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    CommitNote parsed;
    const bool accepted = parse_commit_note(text, &parsed);
    if (accepted)
        CheckAccepted(text, parsed);
    CheckRead(text, accepted, parsed);
    if (accepted)
        CheckWritten(parsed);
    return 0;
}
