// cli/play_command.cpp - vorbel play [FILE|URI]: sound on the default output, pictures in a window.
// A tee splits the decoded audio between the audio sink and vorbelvis; both sinks run on the
// audio sink's clock, so picture and sound stay together. Keys in the window: q or Esc quit,
// space pauses, f toggles fullscreen where the video sink can. Without an audio device the
// pictures play alone, paced by a silent sink, after one line saying so.
#include "cli/play_command.h"

#include "cli/audio_source.h"
#include "cli/demo_tune.h"
#include "cli/gst_setup.h"
#include "cli/now_playing.h"
#include "cli/pipeline_run.h"
#include "cli/video_window.h"
#include "cli/visualiser.h"

#include <unistd.h>

namespace vorbel::cli {

namespace {

// Picks the sound output: the sound server, else ALSA where a sound card exists, else a silent
// sink that keeps real-time pace. Probing ourselves keeps ALSA's own complaints off the terminal
// on machines with no sound card at all.
GstElement *make_sound_output()
{
    if (element_opens("pulsesink"))
        return make_element("pulsesink");
    if (access("/dev/snd", F_OK) == 0)
        return make_element("autoaudiosink");
    warn("sound", "no sound server or sound card found; playing the pictures only");
    GstElement *silent = make_element("fakesink", "silent");
    if (silent)
        g_object_set(silent, "sync", TRUE, nullptr);
    return silent;
}

bool build_play_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                         GstElement **source, GstElement **vis)
{
    GstBin *bin = GST_BIN(pipeline);
    // Without a window there is nothing to play into: find out before anything else.
    GstElement *window = make_window_sink("play");
    if (!window)
        return false;
    gst_bin_add(bin, window);
    *source = make_audio_source(input, options.start, options.duration);
    if (!*source)
        return false;
    gst_bin_add(bin, *source);
    GstElement *vis_first = nullptr, *vis_last = nullptr;
    if (!add_visualiser(bin, options, &vis_first, &vis_last))
        return false;
    *vis = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(*vis);
    GstElement *tee = make_element("tee");
    GstElement *audio_queue = make_element("queue");
    return add_chain(bin, {*source, tee, audio_queue, make_element("audioconvert"),
                           make_element("audioresample"), make_sound_output()}) &&
           add_chain(bin, {tee, vis_first}) &&
           add_chain(bin, {vis_last, make_element("videoconvert"), window});
}

} // namespace

int run_play(const Options &options)
{
    Input input;
    if (const int code = resolve_input(options, &input))
        return code;
    // The window opens first: the video sink is chosen knowing whether a display is there.
    open_video_window_on_display(options);
    GstElement *pipeline = gst_pipeline_new("play");
    GstElement *source = nullptr, *vis = nullptr;
    FrameCount count;
    int result = EXIT_FAILED;
    if (build_play_pipeline(pipeline, options, input, &source, &vis)) {
        count_frames(vis, &count);
        RunPlan plan = make_plan(pipeline, source, input.label, "play", options);
        plan.interactive = true;
        plan.progress = options.progress || isatty(STDERR_FILENO);
        plan.playing_name = input.demo ? DEMO_TITLE : name_of_input(input.label);
        plan.position_start = options.start == TIME_NONE ? 0 : options.start;
        if (input.demo)
            plan.start = plan.duration = TIME_NONE;
        result = run_pipeline(plan, &count);
    }
    gst_object_unref(pipeline);
    close_video_window();
    return result;
}

} // namespace vorbel::cli
