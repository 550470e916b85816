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

// Likewise with vorbelvis named name, for a pipeline that draws with several of them.
bool add_named_visualiser(GstBin *pipeline, const Options &options, const char *name,
                          GstElement **first, GstElement **last);

// Returns the raw video caps the visualiser is asked for: native 32-bit words 0x00RRGGBB.
GstCaps *make_video_caps(const Options &options);

} // namespace vorbel::cli
