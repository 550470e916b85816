// cli/background_picture.h - the picture behind the visualisation (--background): an image
// file, a colour or the song's cover, made once into a frame-sized picture of native 32-bit
// words 0x00RRGGBB and dimmed by --background-dim.
#pragma once

#include "cli/input_tags.h"
#include "cli/options.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// The largest image side decoded for a background: a picture is scaled to the frame, and the
// decoded image alone would take 1 GiB at this size.
constexpr int MAX_PICTURE_SIDE = 16384;
// The largest image file read for a background.
constexpr gsize MAX_PICTURE_BYTES = 256u << 20;

// Makes the options' background for a frame of their size, dimmed: *picture gets a buffer of
// width x height native words, rows packed. input names where the cover is looked for beside,
// tags what the input's own tags hold. Returns false after an error line.
bool make_background_picture(const Options &options, const Input &input, const InputTags &tags,
                             GstBuffer **picture);

} // namespace vorbel::cli
