// cli/pipeline_run.cpp - drives a pipeline from preroll to EOS on a GLib main loop.
// After preroll the input's length is checked against --start, then the pipeline plays. The bus
// watch hands errors to the error report (error_report.cpp) and keys to the window keys
// (window_keys.cpp); a timer redraws the progress line (progress_line.cpp) and looks at the
// frame count (frame_probe.cpp) for the stall watch (stall_watch.cpp). Signals end the run:
// those the command's interrupt guard holds (render, still), else its own handlers (play, live).
#include "cli/pipeline_run.h"

#include "cli/error_report.h"
#include "cli/gst_setup.h"
#include "cli/interrupt_guard.h"
#include "cli/now_playing.h"
#include "cli/progress_line.h"
#include "cli/stall_watch.h"
#include "cli/wav_length.h"
#include "cli/window_keys.h"

#include <glib-unix.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vorbel::cli {

namespace {

constexpr guint TICK_MILLISECONDS = 250;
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
    int64_t started_us = 0; // monotonic time when the pipeline started playing
    StallWatch stall;
    bool paused = false;
    WindowKeys keys;
    ProgressLine progress;
    NowPlaying playing;    // what the status line of an interactive run shows
    bool finished = false; // the loop was told to quit; later ticks must not print
};

void finish(RunState *state, int result)
{
    state->result = result;
    state->finished = true;
    g_main_loop_quit(state->loop);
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
    switch (command_of_key(key)) {
    case KeyCommand::QUIT:
        finish(state, 0);
        break;
    case KeyCommand::PAUSE:
        toggle_pause(state);
        break;
    case KeyCommand::FULLSCREEN:
        toggle_fullscreen(&state->keys);
        break;
    case KeyCommand::NONE:
        break;
    }
}

void handle_element_message(RunState *state, GstMessage *message)
{
    if (note_missing_plugin(message, &state->missing_plugin) || !state->plan->interactive)
        return;
    const std::string key = navigation_key(message);
    if (!key.empty())
        handle_key(state, key);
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
        return report(plan.input_label, past_end_text("--start", start, length));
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

// Rewrites the status line of play and live: what plays and where, by the frames drawn.
void show_now_playing(RunState *state)
{
    const int64_t first = state->count->first_pts.load();
    const int64_t played = first == TIME_NONE ? 0 : state->count->end_pts.load() - first;
    const int64_t start = state->plan->position_start;
    const int64_t length = state->expected == TIME_NONE ? TIME_NONE : start + state->expected;
    rewrite_line(&state->progress, now_playing_text(state->playing, state->paused),
                 now_playing_position(start + played, length));
}

// Rewrites the progress line (the status line when interactive) once the pipeline plays.
void show_run_progress(RunState *state, int64_t now_us)
{
    if (state->phase != Phase::RUNNING)
        return;
    if (state->plan->interactive)
        show_now_playing(state);
    else
        show_progress(&state->progress, state->plan->task, *state->count,
                      now_us - state->started_us, state->expected);
}

// Returns the part of the input's declared length that the run plays (from --start, for at
// most --duration), TIME_NONE when its header declares none.
int64_t declared_part(const RunPlan &plan)
{
    if (plan.declared == TIME_NONE)
        return TIME_NONE;
    int64_t part = std::max<int64_t>(0, plan.declared - (plan.start == TIME_NONE ? 0 : plan.start));
    if (plan.duration != TIME_NONE)
        part = std::min(part, plan.duration);
    return part;
}

// Warns when the input ended well before the length it declared, in its header or as the
// parser reports it: it was cut short, perhaps while it was read, or is damaged. The slack
// covers lengths that containers only estimate.
void warn_if_cut_short(RunState *state)
{
    const int64_t first = state->count->first_pts.load();
    const int64_t end = state->count->end_pts.load();
    const int64_t expected = std::max(state->expected, declared_part(*state->plan));
    if (expected == TIME_NONE || first == TIME_NONE)
        return;
    const int64_t played = end - first;
    const int64_t slack = std::max(SHORT_INPUT_SLACK, expected / SHORT_INPUT_SHARE);
    if (expected - played > slack) {
        const std::pair<std::string, std::string> times = format_times_apart(played, expected);
        warn(state->plan->input_label, "ended after " + times.first + " of " + times.second +
                                           " (the input may be cut short)");
    }
}

// Returns the length the input file's header declares where its parser would report less
// (a WAV file), TIME_NONE for other inputs, URIs other than file:// among them.
int64_t declared_input_length(const Options &options)
{
    if (options.inputs.size() != 1)
        return TIME_NONE;
    const std::string &arg = options.inputs[0];
    if (arg.find("://") == std::string::npos)
        return wav_declared_length(arg);
    gchar *path = g_filename_from_uri(arg.c_str(), nullptr, nullptr);
    const int64_t length = path ? wav_declared_length(path) : TIME_NONE;
    g_free(path);
    return length;
}

void handle_end_of_stream(RunState *state)
{
    // A short render can end before the first tick: its progress line still shows the end.
    if (state->plan->progress)
        show_run_progress(state, g_get_monotonic_time());
    end_progress_line(&state->progress);
    warn_if_cut_short(state);
    if (state->count->frames.load() == 0 && !state->plan->interactive) {
        return finish(state, fail(EXIT_FAILED, state->plan->input_label, "no audio to visualise"));
    }
    finish(state, 0);
}

gboolean on_bus_message(GstBus *, GstMessage *message, gpointer user_data)
{
    RunState *state = static_cast<RunState *>(user_data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        end_progress_line(&state->progress);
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
    case GST_MESSAGE_TAG:
        note_tags(&state->playing, message);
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
        show_run_progress(state, now_us);
    const bool held = state->paused || state->plan->live;
    if (is_stalled(&state->stall, state->count->frames.load(), now_us, held)) {
        end_progress_line(&state->progress);
        finish(state, report_stall(state->plan->input_label));
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_interrupt(gpointer user_data)
{
    RunState *state = static_cast<RunState *>(user_data);
    end_progress_line(&state->progress);
    if (state->plan->interactive)
        finish(state, 0);
    else
        finish(state, fail(EXIT_FAILED, state->plan->task, "interrupted"));
    return G_SOURCE_CONTINUE;
}

// Ends the run on a signal the interrupt guard noted (it may have come before the loop ran).
gboolean on_noted_interrupt(gint fd, GIOCondition, gpointer user_data)
{
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    return on_interrupt(user_data);
}

// Watches for interrupts: the guard's notices where the command holds one, else the signals
// themselves. Returns the sources, which run_pipeline removes when the run ends.
std::vector<guint> add_interrupt_watch(RunState *state)
{
    if (interrupt_notice_fd() >= 0)
        return {g_unix_fd_add(interrupt_notice_fd(), G_IO_IN, on_noted_interrupt, state)};
    // Ctrl-C, a polite kill and a closed terminal all end the run cleanly.
    return {g_unix_signal_add(SIGINT, on_interrupt, state),
            g_unix_signal_add(SIGTERM, on_interrupt, state),
            g_unix_signal_add(SIGHUP, on_interrupt, state)};
}

// Connects the window of an interactive run to its keys.
void attach_window(RunState *state, GstBus *bus)
{
    const RunPlan &plan = *state->plan;
    if (!plan.interactive)
        return;
    state->keys.pipeline = plan.pipeline;
    state->keys.fullscreen = plan.fullscreen;
    state->keys.verbose = plan.verbose;
    attach_window_keys(&state->keys, bus,
                       [state](const std::string &key) { handle_key(state, key); });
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
    plan.declared = declared_input_length(options);
    plan.fullscreen = options.fullscreen;
    plan.verbose = options.verbose;
    return plan;
}

int run_pipeline(const RunPlan &plan, FrameCount *count)
{
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    RunState state;
    state.plan = &plan;
    state.count = count;
    state.loop = loop;
    state.playing.name = plan.playing_name;
    start_stall_watch(&state.stall, g_get_monotonic_time());
    GstBus *bus = gst_element_get_bus(plan.pipeline);
    const guint watch = gst_bus_add_watch(bus, on_bus_message, &state);
    const guint tick = g_timeout_add(TICK_MILLISECONDS, on_tick, &state);
    const std::vector<guint> interrupts = add_interrupt_watch(&state);

    attach_window(&state, bus);
    // A live source never prerolls: it plays at once.
    const GstState first = plan.live ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (plan.live) {
        state.phase = Phase::RUNNING;
        state.started_us = g_get_monotonic_time();
    }
    if (gst_element_set_state(plan.pipeline, first) == GST_STATE_CHANGE_FAILURE) {
        report_start_failure(plan, &state.missing_plugin);
        state.result = EXIT_FAILED;
    } else {
        g_main_loop_run(loop);
    }
    end_progress_line(&state.progress);

    for (const guint source : interrupts)
        g_source_remove(source);
    g_source_remove(tick);
    g_source_remove(watch);
    gst_element_set_state(plan.pipeline, GST_STATE_NULL);
    detach_window_keys(&state.keys, bus);
    gst_object_unref(bus);
    g_main_loop_unref(loop);
    return state.result;
}

} // namespace vorbel::cli
