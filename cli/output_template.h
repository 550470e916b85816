// cli/output_template.h - the output names of a run of many inputs: -o 'videos/{name}.mp4'
// made into one name per song from its file name and its tags.
#pragma once

#include <string>

namespace vorbel::cli {

// What a song gives the placeholders of an output name.
struct SongNames {
    std::string name;   // {name}: the input's file name without its extension
    std::string artist; // {artist}: from the tags ("" when they give none)
    std::string title;  // {title}: likewise
};

// Tells whether an output name has a placeholder ({name}, {artist}, {title}, or a wrong one).
bool has_placeholder(const std::string &output);

// Tells whether an output name uses {artist} or {title}: the tags must be read for it.
bool uses_tags(const std::string &output);

// Returns the input's file name without its folder and its last extension ("a.b.flac": "a.b").
std::string song_name_of(const std::string &input);

// Makes text fit for one file name: '/', '\', control characters, '%' (a frame pattern's sign)
// and the characters some file systems refuse (":*?\"<>|") become '_', a leading '.' (hidden,
// or "..") too, and blanks at either end go; "" becomes "_".
std::string sanitise_file_name(const std::string &text);

// Writes output with every placeholder replaced by the song's sanitised names (an artist or
// title the tags lack: "Unknown artist", or the song's file name); false and *bad set to the
// placeholder when one is unknown.
bool expand_output(const std::string &output, const SongNames &song, std::string *expanded,
                   std::string *bad);

} // namespace vorbel::cli
