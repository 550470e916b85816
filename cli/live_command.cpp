// cli/live_command.cpp - vorbel live [--device NAME]: the sound server's monitor in a window.
// pulsesrc records the monitor of the default output (@DEFAULT_MONITOR@, which PulseAudio and
// PipeWire's PulseAudio service both know) or the source named by --device. The connection to
// the sound server is tried on its own first, so that a machine without one gets a line saying
// so rather than an error from whichever element happened to fail first.
#include "cli/live_command.h"

#include "cli/audio_source.h"
#include "cli/error_report.h"
#include "cli/gst_setup.h"
#include "cli/pipeline_run.h"
#include "cli/video_window.h"
#include "cli/visualiser.h"

#include <unistd.h>

namespace vorbel::cli {

namespace {

constexpr const char *DEFAULT_DEVICE = "@DEFAULT_MONITOR@";

// Opens the sound server with a lone pulsesrc; false after an error line when none answers.
bool check_sound_server(const std::string &device)
{
    GstElement *probe = gst_pipeline_new("probe");
    GstElement *src = make_element("pulsesrc");
    if (!src) {
        gst_object_unref(probe);
        return false;
    }
    g_object_set(src, "device", device.c_str(), nullptr);
    gst_bin_add(GST_BIN(probe), src);
    const bool connected =
        gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    if (!connected) {
        GstBus *bus = gst_element_get_bus(probe);
        GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        GError *error = nullptr;
        if (message)
            gst_message_parse_error(message, &error, nullptr);
        report("live", "no sound server (PulseAudio or PipeWire) is running: " + error_text(error));
        g_clear_error(&error);
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return connected;
}

// Builds pulsesrc, converters, visualiser and window into pipeline; false after an error line.
bool build_live_pipeline(GstElement *pipeline, const Options &options, const std::string &device,
                         GstElement **source, GstElement **vis)
{
    GstBin *bin = GST_BIN(pipeline);
    GstElement *src = make_element("pulsesrc", "monitor");
    GstElement *convert = make_element("audioconvert");
    GstElement *resample = make_element("audioresample");
    GstElement *filter = make_element("capsfilter");
    GstElement *video_convert = make_element("videoconvert");
    GstElement *window = make_window_sink("live");
    GstElement *vis_first = nullptr, *vis_last = nullptr;
    if (!src || !convert || !resample || !filter || !video_convert || !window ||
        !add_visualiser(bin, options, &vis_first, &vis_last))
        return false;
    g_object_set(src, "device", device.c_str(), nullptr);
    GstCaps *caps = make_audio_caps();
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The pictures show what is heard now: a late frame is dropped rather than waited for.
    g_object_set(window, "sync", FALSE, nullptr);
    gst_bin_add_many(bin, src, convert, resample, filter, video_convert, window, nullptr);
    if (!gst_element_link_many(src, convert, resample, filter, vis_first, nullptr) ||
        !gst_element_link_many(vis_last, video_convert, window, nullptr))
        return report("live", "the pipeline cannot be linked");
    *source = src;
    *vis = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(*vis);
    return true;
}

} // namespace

int run_live(const Options &options)
{
    if (!options.inputs.empty())
        return fail(EXIT_USAGE, options.inputs[0], "vorbel live takes no input file");
    const std::string device = options.device.empty() ? DEFAULT_DEVICE : options.device;
    if (!check_sound_server(device))
        return EXIT_FAILED;
    open_video_window_on_display(options);
    GstElement *pipeline = gst_pipeline_new("live");
    GstElement *source = nullptr, *vis = nullptr;
    FrameCount count;
    int result = EXIT_FAILED;
    if (build_live_pipeline(pipeline, options, device, &source, &vis)) {
        count_frames(vis, &count);
        RunPlan plan = make_plan(pipeline, source, device, "live", options);
        plan.interactive = true;
        plan.live = true;
        plan.progress = options.progress || isatty(STDERR_FILENO);
        plan.playing_name = options.device.empty() ? "the sound of the default output" : device;
        result = run_pipeline(plan, &count);
    }
    gst_object_unref(pipeline);
    close_video_window();
    return result;
}

} // namespace vorbel::cli
