// cli/visualiser.h - the vorbelvis element of a pipeline and the video it is asked for.
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

namespace vorbel::cli {

// The audio a queue after the tee holds at least: enough for the slowest encoder's look-ahead,
// so a tee feeding a muxer never stalls.
constexpr guint64 AUDIO_QUEUE_NANOSECONDS = 5 * GST_SECOND;

// Returns a queue, vorbelvis and a capsfilter for the options' size and frame rate, linked, in
// *first (the queue) and *last (the capsfilter), with vorbelvis named "vis"; false after an
// error line. The elements are added to the pipeline.
bool add_visualiser(GstBin *pipeline, const Options &options, GstElement **first,
                    GstElement **last);

// The visualiser's frames as 4:2:0, the format every player decodes, converted by vorbelvis
// itself while they are in its cache (a videoconvert took about 6.5 ms of a core a 1920x1080
// frame); nullptr asks for its own 32-bit words 0x00RRGGBB.
constexpr const char *ENCODER_FORMAT = "I420";

// Likewise with vorbelvis named name and frames in format (see ENCODER_FORMAT), for a pipeline
// that draws with several of them or feeds an encoder.
bool add_named_visualiser(GstBin *pipeline, const Options &options, const char *name,
                          const char *format, GstElement **first, GstElement **last);

// Returns the name of the 32-bit video format whose memory bytes make a native 0x00RRGGBB word:
// BGRx on little-endian machines, xRGB on big-endian ones.
const char *native_video_format();

// Returns the raw video caps the visualiser is asked for: native 32-bit words 0x00RRGGBB, or
// format.
GstCaps *make_video_caps(const Options &options, const char *format = nullptr);

} // namespace vorbel::cli
