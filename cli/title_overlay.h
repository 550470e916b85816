// cli/title_overlay.h - the title written over the video (--title, --title-at): the text, and
// GStreamer's Pango text overlay that draws it.
#pragma once

#include "cli/audio_source.h"
#include "cli/input_tags.h"
#include "cli/options.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// Returns the title to write: the option's text, or for auto "Artist – Title" from the tags,
// the title alone, else the input's file name without its extension (the demo's name for it).
std::string title_text(const Options &options, const Input &input, const InputTags &tags);

// Returns the font size in pixels for text on a width x height frame: TITLE_SIZE_DIVISOR parts
// of the height, made smaller (to TITLE_MIN_SIZE_DIVISOR parts at least) until the text takes at
// most two lines.
int fit_title_size(const std::string &text, int width, int height);

// Returns a text overlay writing text on the options' frames, or nullptr after an error line.
GstElement *make_title_overlay(const Options &options, const std::string &text);

constexpr int TITLE_SIZE_DIVISOR = 20;     // the font's size: a twentieth of the frame height
constexpr int TITLE_MIN_SIZE_DIVISOR = 48; // the smallest a long title is made
constexpr int TITLE_MAX_LINES = 2;

} // namespace vorbel::cli
