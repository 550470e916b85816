// bench/element_fps.cpp - frames per second of the vorbelvis element into fakesink.
// Runs audiotestsrc ! vorbelvis ! video/x-raw,WIDTHxHEIGHT ! fakesink sync=false with the
// plugin of this build for a fixed number of frames and prints one line: size, mode, trails,
// frames and frames per second, timed from the first frame to the last (start-up excluded).
// Clearing (or the trails fade), the audio analysis and the module's drawing are all inside.
// A module file given last (one that draws nothing, say) leaves the element's own share.
//   vorbel_element_fps [WIDTH HEIGHT [glow|blocky [FRAMES [TRAILS [MODULE]]]]]
// Defaults: 3840 2160 glow 300 0, and the vorbel.svp beside the plugin.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <glib/gstdio.h>
#include <gst/gst.h>

namespace {

using Clock = std::chrono::steady_clock;

struct FrameTimes {
    guint64 frames = 0;
    Clock::time_point first, last;
};

// Notes the time of every frame that reaches the sink.
GstPadProbeReturn note_frame(GstPad *, GstPadProbeInfo *, gpointer data)
{
    FrameTimes *times = static_cast<FrameTimes *>(data);
    times->last = Clock::now();
    if (times->frames++ == 0)
        times->first = times->last;
    return GST_PAD_PROBE_OK;
}

} // namespace

int main(int argc, char **argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 3840;
    const int height = argc > 2 ? std::atoi(argv[2]) : 2160;
    const std::string mode = argc > 3 ? argv[3] : "glow";
    const int frames = argc > 4 ? std::atoi(argv[4]) : 300;
    const int trails = argc > 5 ? std::atoi(argv[5]) : 0;
    g_autofree gchar *module = argc > 6 ? g_strdup_printf(" module=\"%s\"", argv[6]) : g_strdup("");
    // The plugin and module of this build lie beside this program.
    g_autofree gchar *self = g_canonicalize_filename(argv[0], nullptr);
    g_autofree gchar *folder = g_path_get_dirname(self);
    g_setenv("GST_PLUGIN_PATH", folder, TRUE);
    gst_init(nullptr, nullptr);

    g_autoptr(GError) error = nullptr;
    g_autofree gchar *dir = g_dir_make_tmp("vorbel-fps-XXXXXX", &error);
    g_autofree gchar *profile = g_build_filename(dir, "vorbel.ini", nullptr);
    std::ofstream(profile) << "[vorbel]\nBlocky=" << (mode == "blocky" ? 1 : 0)
                           << "\nSeasick=0\nDynamicSize=1\n";
    // 735 samples at 44100 Hz are one frame at 60/1.
    g_autofree gchar *description = g_strdup_printf(
        "audiotestsrc num-buffers=%d samplesperbuffer=735 wave=pink-noise ! vorbelvis "
        "profile=\"%s\" trails=%d%s ! video/x-raw,width=%d,height=%d,framerate=60/1 ! "
        "fakesink name=sink sync=false",
        frames, profile, trails, module, width, height);
    GstElement *pipeline = gst_parse_launch(description, &error);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "vorbel_element_fps: %s\n", error->message);
        return 1;
    }
    FrameTimes times;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, note_frame, &times, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    gst_message_unref(message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_unlink(profile);
    g_rmdir(dir);
    if (failed || times.frames < 2) {
        std::fprintf(stderr, "vorbel_element_fps: the pipeline failed\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(times.last - times.first).count();
    std::printf("element %dx%d %s trails=%d: %" G_GUINT64_FORMAT " frames, %.1f frames/s\n", width,
                height, mode.c_str(), trails, times.frames, (times.frames - 1) / seconds);
    return 0;
}
