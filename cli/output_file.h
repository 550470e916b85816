// cli/output_file.h - writing an output under a temporary name and moving it in place at the end.
#pragma once

#include <string>

namespace vorbel::cli {

// The file types vorbel render and vorbel still write, chosen by the output name.
enum class OutputKind { WEBM, MKV, MP4, PNG, PNG_SEQUENCE, UNKNOWN };

// An output being written: the name asked for and where it is written until it is complete.
struct OutputFile {
    std::string path; // the name given with -o
    OutputKind kind = OutputKind::UNKNOWN;
    std::string temp;     // a temporary file beside path (a temporary folder for a sequence)
    std::string location; // what the sink writes to: temp, or the frame pattern inside it
};

// Returns the kind of output a name asks for: by extension, or a sequence for a %d pattern.
OutputKind classify_output(const std::string &path);

// Returns the name of frame index of a sequence pattern such as "frame-%05d.png".
std::string sequence_frame_name(const std::string &pattern, int index);

// Refuses an existing output without force, then creates the temporary file (or folder) in
// the output's folder; returns 0, or EXIT_FAILED after one error line.
int prepare_output(OutputFile *output, bool force);

// Moves the finished output to its name; returns 0, or EXIT_FAILED after one error line.
int commit_output(OutputFile *output);

// Removes whatever was written under the temporary name.
void discard_output(OutputFile *output);

// Commits the output after a run that returned 0, discards it after any other; returns the
// command's exit code.
int finish_output(OutputFile *output, int result);

} // namespace vorbel::cli
