// cli/output_file.h - writing an output under a temporary name and moving it in place at the end.
#pragma once

#include "cli/output_names.h"

#include <string>

namespace vorbel::cli {

// An output being written: the name asked for and where it is written until it is complete.
struct OutputFile {
    std::string path; // the name given with -o
    OutputKind kind = OutputKind::UNKNOWN;
    bool force = false;    // an existing output may be replaced (--force)
    std::string temp;      // a temporary file beside path (a temporary folder for a sequence)
    std::string temp_name; // the temporary's name in the output's folder
    std::string location;  // what the sink writes to: temp (reached through lock, where the
                           // system allows), or the frame pattern inside it
    int folder = -1;       // the output's folder, open: every step names entries relative to it
    int lock = -1;         // the temporary, open, holding its lock while this run owns it
};

// Refuses an existing output (for a sequence: any frame of the pattern) without force, and a
// name (a frame's name) longer than the folder takes; clears what killed runs of this user left
// in the output's folder, then creates the locked temporary file (or folder) there; returns 0,
// or EXIT_FAILED after one error line.
int prepare_output(OutputFile *output, bool force);

// Moves the finished output to its name without replacing anything that appeared there in the
// meantime (unless forced); a forced sequence replaces the earlier sequence whole, its frames
// past the new end included. Returns 0, or EXIT_FAILED after one error line, leaving the names
// as they were (a forced sequence's replaced frames put back).
int commit_output(OutputFile *output);

// Removes whatever was written under the temporary name, and lets go of its lock and folder.
void discard_output(OutputFile *output);

// Commits the output after a run that returned 0, discards it after any other; returns the
// command's exit code. The caller holds interrupts (InterruptGuard) throughout.
int finish_output(OutputFile *output, int result);

} // namespace vorbel::cli
