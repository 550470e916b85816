// cli/visualiser.cpp - adds the vorbelvis element, with the options' profile, trails, size and
// frame rate, to a pipeline, and after it what the options lay around its frames
// (cli/frame_composition.h). The module draws 32-bit words 0x00RRGGBB, which is BGRx in memory
// on little-endian machines and xRGB on big-endian ones; the caps ask for the native one, or
// for I420 for an encoder.
#include "cli/visualiser.h"

#include "cli/error_report.h"
#include "cli/frame_composition.h"
#include "cli/gst_setup.h"

namespace vorbel::cli {

namespace {

// The name of the 32-bit format whose memory bytes make a native 0x00RRGGBB word.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr const char *NATIVE_FORMAT = "BGRx";
#else
constexpr const char *NATIVE_FORMAT = "xRGB";
#endif

void set_visualiser_properties(GstElement *vis, const Options &options)
{
    GValue value = G_VALUE_INIT;
    if (!options.profile.empty()) {
        g_value_init(&value, G_TYPE_STRING);
        g_value_set_string(&value, options.profile.c_str());
        set_property_if_present(vis, "profile", &value);
        g_value_unset(&value);
    }
    g_value_init(&value, G_TYPE_UINT);
    g_value_set_uint(&value, static_cast<guint>(options.trails));
    set_property_if_present(vis, "trails", &value);
    g_value_unset(&value);
}

} // namespace

const char *native_video_format()
{
    return NATIVE_FORMAT;
}

GstCaps *make_video_caps(const Options &options, const char *format)
{
    return gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, format ? format : NATIVE_FORMAT, "width",
        G_TYPE_INT, options.width, "height", G_TYPE_INT, options.height, "framerate",
        GST_TYPE_FRACTION, options.fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

bool add_visualiser(GstBin *pipeline, const Options &options, GstElement **first, GstElement **last)
{
    return add_named_visualiser(pipeline, options, "vis", nullptr, first, last);
}

bool add_named_visualiser(GstBin *pipeline, const Options &options, const char *name,
                          const char *format, GstElement **first, GstElement **last)
{
    GstElement *queue = make_element("queue", nullptr);
    GstElement *vis = make_element("vorbelvis", name);
    GstElement *filter = make_element("capsfilter", nullptr);
    if (!queue || !vis || !filter) {
        drop_elements({queue, vis, filter});
        return false;
    }
    g_object_set(queue, "max-size-time", AUDIO_QUEUE_NANOSECONDS, "max-size-buffers", 0u,
                 "max-size-bytes", 0u, nullptr);
    set_visualiser_properties(vis, options);
    // A background is added to the module's own words, which are then converted to format.
    const bool composed = wants_composition(options);
    GstCaps *caps = make_video_caps(options, wants_native_frames(options) ? nullptr : format);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(pipeline, queue, vis, filter, nullptr);
    if (!gst_element_link_many(queue, vis, filter, nullptr))
        return report("vorbelvis", "cannot give the requested video format");
    *first = queue;
    *last = filter;
    return !composed || add_composition(pipeline, options, filter, format, last);
}

} // namespace vorbel::cli
