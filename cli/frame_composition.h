// cli/frame_composition.h - what is laid over and under the visualiser's frames: the background
// picture (--background) and the title (--title). Every command adds it after each of its
// visualisers through add_named_visualiser (cli/visualiser.h); without those options nothing
// is added and the frames are the module's own.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

namespace vorbel::cli {

// Returns whether the options ask for anything around the visualisation.
bool wants_composition(const Options &options);

// Returns whether the visualiser must give its native 32-bit words whatever format is wanted:
// the background is added to those, and the frames are converted after.
bool wants_native_frames(const Options &options);

// Adds, after frames (the visualiser's frames at the options' size: native words when
// wants_native_frames, else already in format), the background blend, the title and, for a
// background and a format that is not nullptr, the conversion to it; *last gets
// the last element. The background and title are made on the first call of the run and kept for
// the rest, so several visualisers share one picture. Returns false after an error line: the
// background could not be made, or an element is missing.
bool add_composition(GstBin *bin, const Options &options, GstElement *frames, const char *format,
                     GstElement **last);

} // namespace vorbel::cli
