// cli/output_names.h - output kinds by name, and the frame names of a %d pattern.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorbel::cli {

// The file types vorbel render and vorbel still write, chosen by the output name.
enum class OutputKind { WEBM, MKV, MP4, PNG, PNG_SEQUENCE, UNKNOWN };

// Returns the kind of output a name asks for: by extension, or a sequence for a %d pattern in
// the file name (a '%' in a folder name is just a character).
OutputKind classify_output(const std::string &path);

// Returns the name of frame index of a sequence pattern such as "frame-%05d.png"; a '%' in a
// folder of the pattern is written "%%", as in the location an output gives its sink.
std::string sequence_frame_name(const std::string &pattern, int index);

// Accepts exactly one "%d" or "%0Nd" (N 1..9) and no other '%' in a file name.
bool is_frame_pattern(const std::string &name);

// Tells whether entry is a frame of the sequence pattern name (both file names); sets *index.
bool is_frame_of(const std::string &name, const std::string &entry, int *index);

// Returns the full names of frames of the sequence at path found in its folder with an index
// of at least from, at most limit of them.
std::vector<std::string> find_frames(const std::string &path, int from, size_t limit);

// Splits a path into its folder ("." for none, "/" for the root) and its file name.
void split_path(const std::string &path, std::string *folder, std::string *name);

// Returns the name of a file beside path, written as path writes its folder ("" for none).
std::string beside(const std::string &path, const std::string &name);

// Returns the file name of a path: what follows its last '/'.
std::string file_name_of(const std::string &path);

// Writes a folder so that a printf-style sink (multifilesink) prints it back unchanged.
std::string escape_percent(const std::string &folder);

} // namespace vorbel::cli
