// cli/frame_composition.cpp - the run's composition: the dimmed background picture and the title
// text, made once from the options and the input's tags, and the steps that put them on each
// frame. The frame is added to the picture by the core's AddFrameToPicture, in place, in a
// buffer probe on the visualiser's frames (so the module's frame reaches the blend untouched,
// and one blend serves the visualisers of every command); the title is drawn after the blend by
// textoverlay, so it lies over the visualisation too; without a background it is drawn on the
// frames as the visualiser gives them (I420 for an encoder), so a title costs no conversion. Owns
// the picture until the process ends.
#include "cli/frame_composition.h"

#include "cli/audio_source.h"
#include "cli/background_picture.h"
#include "cli/gst_setup.h"
#include "cli/input_tags.h"
#include "cli/title_overlay.h"
#include "cli/visualiser.h"
#include "core/frame_blend.h"

#include <gst/video/video.h>

#include <string>

namespace vorbel::cli {

namespace {

// What the run lays around its frames, made by the first add_composition.
struct Composition {
    bool made = false;            // made (or failed) already
    bool good = false;            // made without an error
    GstBuffer *picture = nullptr; // the dimmed background, frame-sized; nullptr for none
    GstVideoInfo frame;           // the frames' layout, native words at the options' size
    std::string title;            // "" for none
};

Composition composition; // the one of this run: one command, one size

// Makes the run's picture and title; false after an error line.
bool make_composition(const Options &options)
{
    Input input;
    if (resolve_input(options, &input) != 0)
        return false;
    GstCaps *caps = make_video_caps(options);
    gst_video_info_from_caps(&composition.frame, caps);
    gst_caps_unref(caps);
    const bool wants_tags = options.background == "cover" || options.title == "auto";
    InputTags tags = wants_tags ? read_input_tags(input) : InputTags{};
    bool made = true;
    if (!options.background.empty())
        made = make_background_picture(options, input, tags, &composition.picture);
    if (made && !options.title.empty())
        composition.title = title_text(options, input, tags);
    clear_input_tags(&tags);
    return made;
}

// Adds each frame to the background picture, in the frame's own buffer (copied first when
// another holder, such as the visualiser keeping it for trails, shares it).
GstPadProbeReturn blend_frame(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    GstMapInfo picture;
    if (!gst_video_frame_map(&frame, &composition.frame, buffer, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    gst_buffer_map(composition.picture, &picture, GST_MAP_READ);
    uint32_t *pixels = static_cast<uint32_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const size_t pitch = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    vorbel_core::AddFrameToPicture(
        pixels, pitch, pixels, pitch, reinterpret_cast<const uint32_t *>(picture.data),
        static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&composition.frame, 0)),
        static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)),
        static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(&frame)));
    gst_buffer_unmap(composition.picture, &picture);
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// Returns a converter to format on its visualiser's thread, and the caps filter after it, linked.
// A render whose frames are large enough for the conversion to matter draws them in several
// branches, one core each already; a thread a core in each branch's converter as well took
// about 1 s more CPU for 30 s at 1920x1080@60 (36.6 to 37.9 s against 35.6 to 36.1 s).
bool add_conversion(GstBin *bin, const Options &options, const char *format, GstElement **first,
                    GstElement **last)
{
    GstElement *convert = make_element("videoconvert");
    GstElement *filter = make_element("capsfilter");
    if (!convert || !filter) {
        drop_elements({convert, filter});
        return false;
    }
    g_object_set(convert, "n-threads", 1u, nullptr);
    GstCaps *caps = make_video_caps(options, format);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    *first = convert;
    *last = filter;
    return add_chain(bin, {convert, filter});
}

} // namespace

bool wants_composition(const Options &options)
{
    return !options.background.empty() || !options.title.empty();
}

bool wants_native_frames(const Options &options)
{
    return !options.background.empty();
}

bool add_composition(GstBin *bin, const Options &options, GstElement *frames, const char *format,
                     GstElement **last)
{
    if (!composition.made) {
        composition.made = true;
        composition.good = make_composition(options);
    }
    if (!composition.good)
        return false;
    *last = frames;
    if (composition.picture) {
        GstPad *pad = gst_element_get_static_pad(frames, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, blend_frame, nullptr, nullptr);
        gst_object_unref(pad);
    }
    if (!composition.title.empty()) {
        GstElement *overlay = make_title_overlay(options, composition.title);
        if (!add_chain(bin, {*last, overlay}))
            return false;
        *last = overlay;
    }
    if (!format || !composition.picture)
        return true;
    GstElement *convert = nullptr, *converted = nullptr;
    if (!add_conversion(bin, options, format, &convert, &converted) ||
        !add_chain(bin, {*last, convert}))
        return false;
    *last = converted;
    return true;
}

} // namespace vorbel::cli
