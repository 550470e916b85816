// cli/now_playing.h - the status line of play and live: what plays, and where it has got to.
#pragma once

#include "cli/progress_line.h"

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace vorbel::cli {

// What plays: the title and artist from the stream's tags, else the name the run started with.
struct NowPlaying {
    std::string name;   // the input's file name, the demo's name or the sound source
    std::string title;  // from the tags; "" until they give one
    std::string artist; // likewise
};

// Returns the name shown for an input given as label (a path or URI): its last part.
std::string name_of_input(const std::string &label);

// Takes the title and artist from a tag message; keeps those found before when it has none.
void note_tags(NowPlaying *playing, GstMessage *message);

// Returns the first part of the status line: "vorbel: playing ARTIST - TITLE" ("paused" instead
// of "playing"; the name when no tag gave a title). A narrow terminal cuts this part.
std::string now_playing_text(const NowPlaying &playing, bool paused);

// Returns the last part of the status line: "  1:23 / 3:45" (no length when it is TIME_NONE).
std::string now_playing_position(int64_t position, int64_t length);

} // namespace vorbel::cli
