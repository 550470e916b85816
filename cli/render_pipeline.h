// cli/render_pipeline.h - builds vorbel render's pipeline after its audio source: the audio tee,
// the visualisers and video encoders (one, or several on segments of the stream), the audio
// encoder and the muxer writing to the output; or a PNG encoder writing one file per frame.
#pragma once

#include "cli/audio_source.h"
#include "cli/options.h"
#include "cli/output_file.h"

#include <gst/gst.h>

#include <cstdint>

namespace vorbel::cli {

// Everything render builds into its pipeline that run_pipeline needs to see.
struct RenderParts {
    GstElement *source = nullptr;
    GstElement *counted = nullptr; // its src pad shows every frame once, in order
    GstElement *sink = nullptr;
};

// Builds source, tee, visualisers, encoders and muxer into pipeline; false after an error line.
// length: the render's length in nanoseconds when known before it starts, else TIME_NONE.
bool build_render_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                           const OutputFile &output, int64_t length, RenderParts *parts);

} // namespace vorbel::cli
