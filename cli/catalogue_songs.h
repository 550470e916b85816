// cli/catalogue_songs.h - the songs of a run of many inputs: the files given and those of the
// folders given, each with the output its name makes, checked before any work begins.
#pragma once

#include "cli/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorbel::cli {

// One song of the run.
struct Song {
    std::string input;          // as given, or a folder's entry written beside the folder
    std::string output;         // -o with the song's names put in
    int64_t length = TIME_NONE; // of the render, when known before it starts
};

// Tells whether an input names a folder (whose audio files are the inputs).
bool is_folder_input(const std::string &input);

// Tells whether a file name is one of an audio file (by its extension, case ignored).
bool is_audio_file_name(const std::string &name);

// Lists the songs of the options' inputs: a file or URI as it is, a folder's audio files
// sorted by name; returns 0, or EXIT_FAILED after one error line (a folder that cannot be
// read or holds no audio file).
int list_songs(const Options &options, std::vector<Song> *songs);

// Writes each song's output from -o (reading the tags where it uses {artist} or {title});
// refuses an unknown placeholder, and two songs that would make the same output, naming both.
// Returns 0, or EXIT_USAGE after one error line.
int name_song_outputs(const std::string &output, std::vector<Song> *songs);

// Returns path written without "." folders and doubled slashes ("./a//b" is "a/b"): two
// outputs are the same file when these are equal.
std::string plain_path(const std::string &path);

} // namespace vorbel::cli
