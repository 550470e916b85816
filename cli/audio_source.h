// cli/audio_source.h - where a subcommand's audio comes from: a file, a URI or the demo tune.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// The checked input of a subcommand.
struct Input {
    bool demo = true;  // the built-in tune; otherwise uri names the input
    std::string uri;   // a file turned into file://..., or the URI as given
    std::string label; // how error lines name the input: the argument, or "demo"
};

// Checks the positional input (at most one; a file must exist and be readable) and fills input;
// prints one error line and returns EXIT_USAGE or EXIT_FAILED when it cannot be used, else 0.
int resolve_input(const Options &options, Input *input);

// Builds a bin whose ghost pad "src" gives S16LE interleaved audio with one or two channels, at
// LOWEST_AUDIO_RATE (audio_rates.h) or more, a file's in buffers of a tenth of a second at most
// (one sample at least).
// Both play from start for duration (TIME_NONE: from 0, to the end) with timestamps from 0: the
// demo computes only that part, a file or URI is decoded from its beginning and trimmed, so
// the part is sample-exact in every format and no muxer downstream ever sees a seek.
// Returns nullptr after an error line.
GstElement *make_audio_source(const Input &input, int64_t start, int64_t duration);

// Returns the audio caps every source gives (see make_audio_source) and the vorbelvis element
// takes.
GstCaps *make_audio_caps();

} // namespace vorbel::cli
