// cli/input_tags.h - what the input's tags say about the song: artist, title and cover art, read
// once before the pipeline is built, for --title auto and --background cover.
#pragma once

#include "cli/audio_source.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// The song's tags that the picture around the visualisation uses.
struct InputTags {
    std::string artist;         // "" when the tags give none
    std::string title;          // likewise
    GstSample *cover = nullptr; // the embedded picture (encoded, with its caps), or nullptr
};

// Reads the tags of input (none for the demo); a file without tags, or one that cannot be read
// in time, gives empty tags: the callers fall back.
InputTags read_input_tags(const Input &input);

// Frees the cover sample.
void clear_input_tags(InputTags *tags);

} // namespace vorbel::cli
