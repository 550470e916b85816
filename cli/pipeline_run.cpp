// cli/pipeline_run.cpp - drives a pipeline from preroll to EOS on a GLib main loop.
// After preroll the input's length is checked against --start, then the pipeline plays.
// Errors become one line naming the input, the output or the element; a pipeline that puts out
// no frame for STALL_SECONDS is stopped, so no input can hang the command. Play and live get
// keys from their own window (video_window.cpp), or from the video sink's navigation messages
// where it opened a window of its own.
#include "cli/pipeline_run.h"

#include "cli/gst_setup.h"
#include "cli/output_file.h"
#include "cli/video_window.h"

#include <glib-unix.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/navigation.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr guint TICK_MILLISECONDS = 250;
constexpr int64_t STALL_SECONDS = 30;
constexpr int64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr int64_t SHORT_INPUT_SLACK = GST_SECOND; // an input may end this much early unremarked,
constexpr int64_t SHORT_INPUT_SHARE = 50;         // or a fiftieth of its length, if that is more

enum class Phase { PREROLL, RUNNING };

// Everything the bus and timer callbacks share while the loop runs.
struct RunState {
    const RunPlan *plan = nullptr;
    FrameCount *count = nullptr;
    GMainLoop *loop = nullptr;
    Phase phase = Phase::PREROLL;
    int result = 0;
    std::string missing_plugin; // description from a missing-plugin message, for the error
    int64_t expected = TIME_NONE;
    int64_t started_us = 0;   // monotonic time when the pipeline started playing
    int64_t last_frames = -1; // frame count at the last change, for the stall watch
    int64_t last_change_us = 0;
    bool paused = false;
    bool fullscreen = false;
    bool own_window = false; // the video sink draws into our window (video_window.cpp)
    bool progress_shown = false;
    bool finished = false; // the loop was told to quit; later ticks must not print
};

bool is_inside(GstObject *object, GstElement *ancestor)
{
    for (GstObject *at = object; at && ancestor; at = GST_OBJECT_PARENT(at)) {
        if (at == GST_OBJECT(ancestor))
            return true;
    }
    return false;
}

// Tells whether an error is a source element (file, network or device; not a bin such as
// uridecodebin) whose own reading failed without saying why: the flow error it ends with names
// no other cause ("not-linked" would mean nothing downstream took the data).
bool is_failed_source(GstObject *object, const GError *error, const gchar *debug)
{
    return GST_IS_ELEMENT(object) && !GST_IS_BIN(object) &&
           GST_OBJECT_FLAG_IS_SET(object, GST_ELEMENT_FLAG_SOURCE) &&
           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED) && debug &&
           std::strstr(debug, "reason error (");
}

// Returns the factory name of an element (vp8enc, vorbelvis), else its object name.
std::string element_label(GstObject *object)
{
    if (GST_IS_ELEMENT(object)) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(object));
        if (factory)
            return gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    }
    return GST_OBJECT_NAME(object);
}

void finish(RunState *state, int result)
{
    state->result = result;
    state->finished = true;
    g_main_loop_quit(state->loop);
}

void end_progress_line(RunState *state)
{
    if (state->progress_shown)
        std::fputc('\n', stderr);
    state->progress_shown = false;
}

// Sets "fullscreen" on every element of the pipeline that has it; false when none has.
bool set_fullscreen(GstElement *pipeline, bool on)
{
    bool found = false;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GObject *element = G_OBJECT(g_value_get_object(&item));
        GParamSpec *property =
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), "fullscreen");
        if (property && property->value_type == G_TYPE_BOOLEAN) {
            g_object_set(element, "fullscreen", on ? TRUE : FALSE, nullptr);
            found = true;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Pauses or resumes; a pause asked for during preroll holds the pipeline once it prerolls.
void toggle_pause(RunState *state)
{
    state->paused = !state->paused;
    if (state->phase == Phase::RUNNING)
        gst_element_set_state(state->plan->pipeline,
                              state->paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

// Acts on a key pressed in the video window.
void handle_key(RunState *state, const std::string &key)
{
    if (key == "q" || key == "Escape" || key == "close") {
        finish(state, 0);
    } else if (key == "space") {
        toggle_pause(state);
    } else if (key == "f") {
        state->fullscreen = !state->fullscreen;
        if (state->own_window)
            set_video_window_fullscreen(state->fullscreen);
        else if (!set_fullscreen(state->plan->pipeline, state->fullscreen) && state->plan->verbose)
            warn("fullscreen", "the video sink cannot switch to fullscreen");
    }
}

void handle_element_message(RunState *state, GstMessage *message)
{
    if (gst_is_missing_plugin_message(message)) {
        gchar *description = gst_missing_plugin_message_get_description(message);
        state->missing_plugin = description ? description : "";
        g_free(description);
        return;
    }
    if (!state->plan->interactive ||
        gst_navigation_message_get_type(message) != GST_NAVIGATION_MESSAGE_EVENT)
        return;
    GstEvent *event = nullptr;
    if (!gst_navigation_message_parse_event(message, &event))
        return;
    const gchar *key = nullptr;
    if (gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_KEY_PRESS &&
        gst_navigation_event_parse_key_event(event, &key) && key)
        handle_key(state, key);
    gst_event_unref(event);
}

// Learns the input's length; refuses a start past its end. Returns false after an error line.
bool measure_input(RunState *state)
{
    const RunPlan &plan = *state->plan;
    state->expected = plan.expected;
    gint64 length = 0;
    if (plan.expected != TIME_NONE ||
        !gst_element_query_duration(plan.pipeline, GST_FORMAT_TIME, &length) || length <= 0)
        return true;
    const int64_t start = plan.start == TIME_NONE ? 0 : plan.start;
    if (start >= length) {
        fail(EXIT_FAILED, plan.input_label,
             "--start " + format_time(start) + " is past the end (" + format_time(length) + ")");
        return false;
    }
    state->expected = length - start;
    if (plan.duration != TIME_NONE && plan.duration < state->expected)
        state->expected = plan.duration;
    return true;
}

void start_playing(RunState *state)
{
    state->phase = Phase::RUNNING;
    state->started_us = g_get_monotonic_time();
    if (!state->paused)
        gst_element_set_state(state->plan->pipeline, GST_STATE_PLAYING);
}

// Moves on from preroll to playing once the first asynchronous state change completes.
void handle_async_done(RunState *state)
{
    if (state->phase == Phase::PREROLL) {
        if (!measure_input(state))
            return finish(state, EXIT_FAILED);
        start_playing(state);
    }
}

// Rewrites the progress line: share done, time taken, speed against real time, time left.
void show_progress(RunState *state, int64_t now_us)
{
    const int64_t first = state->count->first_pts.load();
    const int64_t end = state->count->end_pts.load();
    if (first == TIME_NONE || state->phase != Phase::RUNNING)
        return;
    const double done = static_cast<double>(end - first) / GST_SECOND;
    const double elapsed =
        static_cast<double>(now_us - state->started_us) / MICROSECONDS_PER_SECOND;
    const double speed = elapsed > 0.0 ? done / elapsed : 0.0;
    const int64_t elapsed_ns = static_cast<int64_t>(elapsed * GST_SECOND);
    if (state->expected != TIME_NONE && state->expected > 0) {
        const double total = static_cast<double>(state->expected) / GST_SECOND;
        const double share = done < total ? done / total : 1.0;
        const double left = speed > 0.0 ? (total - done) / speed : 0.0;
        std::fprintf(stderr, "\rvorbel: %s %3d%%  %s elapsed  %.1fx real time  ETA %s   ",
                     state->plan->task.c_str(), static_cast<int>(share * 100.0),
                     format_time(elapsed_ns).c_str(), speed,
                     format_time(static_cast<int64_t>(left * GST_SECOND)).c_str());
    } else {
        std::fprintf(stderr, "\rvorbel: %s %s done  %s elapsed  %.1fx real time   ",
                     state->plan->task.c_str(),
                     format_time(static_cast<int64_t>(done * GST_SECOND)).c_str(),
                     format_time(elapsed_ns).c_str(), speed);
    }
    state->progress_shown = true;
}

// Warns when the input ended well before the length it declared: it was cut short, perhaps
// while it was read, or is damaged. The slack covers lengths that containers only estimate.
void warn_if_cut_short(RunState *state)
{
    const int64_t first = state->count->first_pts.load();
    const int64_t end = state->count->end_pts.load();
    if (state->expected == TIME_NONE || first == TIME_NONE)
        return;
    const int64_t played = end - first;
    const int64_t slack = std::max(SHORT_INPUT_SLACK, state->expected / SHORT_INPUT_SHARE);
    if (state->expected - played > slack)
        warn(state->plan->input_label, "ended after " + format_time(played) + " of " +
                                           format_time(state->expected) +
                                           " (the input may be cut short)");
}

void handle_end_of_stream(RunState *state)
{
    // A short render can end before the first tick: its progress line still shows the end.
    if (state->plan->progress)
        show_progress(state, g_get_monotonic_time());
    end_progress_line(state);
    warn_if_cut_short(state);
    if (state->count->frames.load() == 0 && !state->plan->interactive) {
        fail(EXIT_FAILED, state->plan->input_label, "no audio to visualise");
        return finish(state, EXIT_FAILED);
    }
    finish(state, 0);
}

gboolean on_bus_message(GstBus *, GstMessage *message, gpointer user_data)
{
    RunState *state = static_cast<RunState *>(user_data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        end_progress_line(state);
        report_error(*state->plan, message, state->missing_plugin);
        finish(state, EXIT_FAILED);
        break;
    case GST_MESSAGE_EOS:
        handle_end_of_stream(state);
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(state->plan->pipeline))
            handle_async_done(state);
        break;
    case GST_MESSAGE_ELEMENT:
        handle_element_message(state, message);
        break;
    case GST_MESSAGE_WARNING:
        if (state->plan->verbose) {
            GError *error = nullptr;
            gst_message_parse_warning(message, &error, nullptr);
            warn(element_label(GST_MESSAGE_SRC(message)), error_text(error));
            g_clear_error(&error);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

gboolean on_tick(gpointer user_data)
{
    RunState *state = static_cast<RunState *>(user_data);
    // A tick dispatched in the loop's last round would redraw the finished progress line.
    // (The source stays: run_pipeline removes it.)
    if (state->finished)
        return G_SOURCE_CONTINUE;
    const int64_t now_us = g_get_monotonic_time();
    if (state->plan->progress)
        show_progress(state, now_us);
    const int64_t frames = state->count->frames.load();
    if (frames != state->last_frames || state->paused || state->plan->live) {
        state->last_frames = frames;
        state->last_change_us = now_us;
    } else if (now_us - state->last_change_us > STALL_SECONDS * MICROSECONDS_PER_SECOND) {
        end_progress_line(state);
        fail(EXIT_FAILED, state->plan->input_label,
             "no frame in " + std::to_string(STALL_SECONDS) + " s: the pipeline stalled");
        finish(state, EXIT_FAILED);
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_interrupt(gpointer user_data)
{
    RunState *state = static_cast<RunState *>(user_data);
    end_progress_line(state);
    if (state->plan->interactive)
        finish(state, 0);
    else
        finish(state, fail(EXIT_FAILED, state->plan->task, "interrupted"));
    return G_SOURCE_CONTINUE;
}

GstPadProbeReturn on_frame(GstPad *, GstPadProbeInfo *info, gpointer user_data)
{
    FrameCount *count = static_cast<FrameCount *>(user_data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
        int64_t unset = TIME_NONE;
        count->first_pts.compare_exchange_strong(unset, pts);
        const int64_t duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
        count->end_pts.store(pts + duration);
    }
    count->frames.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// Collects the first error a failed state change left on the bus and reports it.
void report_state_change_failure(RunState *state)
{
    GstBus *bus = gst_element_get_bus(state->plan->pipeline);
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (message) {
        report_error(*state->plan, message, state->missing_plugin);
        gst_message_unref(message);
    } else {
        fail(EXIT_FAILED, state->plan->task, "the pipeline could not start");
    }
    gst_object_unref(bus);
}

GstBusSyncReply on_bus_sync(GstBus *, GstMessage *message, gpointer)
{
    give_video_window(message);
    return GST_BUS_PASS;
}

// Connects our own window (opened by play and live) to the keys and the sink asking for it.
void attach_window(RunState *state, GstBus *bus)
{
    const RunPlan &plan = *state->plan;
    if (!plan.interactive)
        return;
    state->own_window = video_window_is_open();
    if (state->own_window) {
        set_video_window_keys([state](const std::string &key) { handle_key(state, key); });
        gst_bus_set_sync_handler(bus, on_bus_sync, nullptr, nullptr);
    } else if (plan.fullscreen) {
        set_fullscreen(plan.pipeline, true);
    }
}

} // namespace

RunPlan make_plan(GstElement *pipeline, GstElement *source, const std::string &label,
                  const char *task, const Options &options)
{
    RunPlan plan;
    plan.pipeline = pipeline;
    plan.source = source;
    plan.input_label = label;
    plan.task = task;
    plan.start = options.start;
    plan.duration = options.duration;
    plan.fullscreen = options.fullscreen;
    plan.verbose = options.verbose;
    return plan;
}

void count_frames(GstElement *vis, FrameCount *count)
{
    GstPad *pad = gst_element_get_static_pad(vis, "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_frame, count, nullptr);
    gst_object_unref(pad);
}

void report_error(const RunPlan &plan, GstMessage *message, const std::string &missing_plugin)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    GstObject *origin = GST_MESSAGE_SRC(message);
    std::string subject = element_label(origin);
    std::string problem = error_text(error);
    if (plan.source && is_inside(origin, plan.source)) {
        subject = plan.input_label;
        if (!missing_plugin.empty())
            problem = "cannot decode: missing GStreamer plugin for " + missing_plugin;
        else if (error->domain == GST_RESOURCE_ERROR)
            problem = "cannot read: " + problem;
        else if (is_failed_source(origin, error, debug))
            // A network source that gets no connection or no answer says no more than this.
            problem = "cannot read: the source stopped (no connection, or no answer)";
        else
            problem = "cannot decode: " + problem;
    } else if (plan.output && is_inside(origin, plan.output)) {
        subject = plan.output_label;
        problem = "cannot write: " + problem;
    }
    if (plan.verbose && debug)
        problem += std::string(" (") + debug + ")";
    fail(EXIT_FAILED, subject, problem);
    g_clear_error(&error);
    g_free(debug);
}

int run_pipeline(const RunPlan &plan, FrameCount *count)
{
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    RunState state;
    state.plan = &plan;
    state.count = count;
    state.loop = loop;
    state.fullscreen = plan.fullscreen;
    state.last_change_us = g_get_monotonic_time();
    GstBus *bus = gst_element_get_bus(plan.pipeline);
    const guint watch = gst_bus_add_watch(bus, on_bus_message, &state);
    const guint tick = g_timeout_add(TICK_MILLISECONDS, on_tick, &state);
    // Ctrl-C, a polite kill and a closed terminal all end the run cleanly, so no temporary file is
    // left.
    const guint interrupt = g_unix_signal_add(SIGINT, on_interrupt, &state);
    const guint terminate = g_unix_signal_add(SIGTERM, on_interrupt, &state);
    const guint hangup = g_unix_signal_add(SIGHUP, on_interrupt, &state);

    attach_window(&state, bus);
    // A live source never prerolls: it plays at once.
    const GstState first = plan.live ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (plan.live) {
        state.phase = Phase::RUNNING;
        state.started_us = g_get_monotonic_time();
    }
    if (gst_element_set_state(plan.pipeline, first) == GST_STATE_CHANGE_FAILURE) {
        report_state_change_failure(&state);
        state.result = EXIT_FAILED;
    } else {
        g_main_loop_run(loop);
    }

    g_source_remove(hangup);
    g_source_remove(terminate);
    g_source_remove(interrupt);
    // Removing the sources gave the signals their default action back; until the output is
    // committed or discarded they must not end the command.
    if (plan.output)
        hold_interrupts();
    g_source_remove(tick);
    g_source_remove(watch);
    gst_element_set_state(plan.pipeline, GST_STATE_NULL);
    if (state.own_window) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        set_video_window_keys(nullptr);
    }
    gst_object_unref(bus);
    g_main_loop_unref(loop);
    return state.result;
}

} // namespace vorbel::cli
