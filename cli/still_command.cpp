// cli/still_command.cpp - vorbel still [FILE] --at T -o OUT.png.
// Every frame builds on the one before it (the spot field, the waveform history and the
// rotation program all carry over), so the frame at T is reached by rendering every frame from
// the start, as fast as possible, into an appsink; the frame showing T is encoded to PNG and
// written under a temporary name, then renamed to OUT, and a closing line names it.
#include "cli/still_command.h"

#include "cli/audio_source.h"
#include "cli/catalogue_run.h"
#include "cli/demo_tune.h"
#include "cli/error_report.h"
#include "cli/frame_probe.h"
#include "cli/gst_setup.h"
#include "cli/interrupt_guard.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/render_summary.h"
#include "cli/run_plan.h"
#include "cli/stall_watch.h"
#include "cli/visualiser.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr GstClockTime PULL_TIMEOUT = 100 * GST_MSECOND;
constexpr GstClockTime ENCODE_TIMEOUT = 30 * GST_SECOND;
constexpr GstClockTime PREROLL_TIMEOUT = STALL_TIMEOUT; // then the pull loop's stall watch
constexpr int64_t PROGRESS_TICK_US = 250000;            // as often as render's progress line

// The progress line of the frames drawn on the way to T, on a terminal or with --progress.
struct StillProgress {
    bool wanted = false;    // a line is shown at all
    FrameCount count;       // the visualiser's frames
    int64_t started_us = 0; // when the frames started
    int64_t next_us = 0;    // when the line is next redrawn
    int64_t expected = 0;   // the frames' length up to T
    ProgressLine line;
};

// Redraws the progress line when its tick has come, or at once when now is set.
void show_still_progress(StillProgress *progress, bool now)
{
    const int64_t now_us = g_get_monotonic_time();
    if (!progress->wanted || (!now && now_us < progress->next_us))
        return;
    progress->next_us = now_us + PROGRESS_TICK_US;
    show_progress(&progress->line, "still", progress->count, now_us - progress->started_us,
                  progress->expected);
}

// Builds source, visualiser and appsink; returns the appsink, or nullptr after an error line.
GstElement *build_still_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                                 GstElement **source)
{
    GstBin *bin = GST_BIN(pipeline);
    // The demo source stops two frames after T; a file is decoded until the frame arrives.
    const int64_t length = options.at + 2 * GST_SECOND / options.fps;
    *source = make_audio_source(input, TIME_NONE, input.demo ? length : TIME_NONE);
    GstElement *sink = make_element("appsink", "frames");
    GstElement *vis_first = nullptr, *vis_last = nullptr;
    if (!*source || !sink || !add_visualiser(bin, options, &vis_first, &vis_last))
        return nullptr;
    gst_bin_add_many(bin, *source, sink, nullptr);
    g_object_set(sink, "sync", FALSE, "max-buffers", 4u, nullptr);
    if (!gst_element_link(*source, vis_first) || !gst_element_link(vis_last, sink)) {
        report("vorbelvis", "cannot be linked into the pipeline");
        return nullptr;
    }
    return sink;
}

// Writes size bytes to a new file at path; returns 0, or the errno of what failed.
int write_bytes(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return errno;
    int error = std::fwrite(data, 1, size, file) == size ? 0 : errno;
    // Buffered bytes reach the disk only at fclose, so a full disk may show only there.
    if (std::fclose(file) != 0 && error == 0)
        error = errno;
    return error;
}

// Encodes a raw frame as PNG and writes it to path; false after an error line.
bool write_png(GstSample *frame, const OutputFile &output)
{
    GstCaps *png = gst_caps_new_empty_simple("image/png");
    GError *error = nullptr;
    GstSample *encoded = gst_video_convert_sample(frame, png, ENCODE_TIMEOUT, &error);
    gst_caps_unref(png);
    if (!encoded) {
        report(output.path, "cannot encode PNG: " + error_text(error));
        g_clear_error(&error);
        return false;
    }
    GstBuffer *buffer = gst_sample_get_buffer(encoded);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const int written = write_bytes(output.location, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(encoded);
    // The reason (a full disk, a file too large) is what the user has to act on.
    if (written != 0)
        return report(output.path, std::string("cannot write: ") + std::strerror(written));
    return true;
}

// Pulls frames until the one showing T; returns it (owned by the caller) or nullptr after an
// error line.
GstSample *pull_frame_at(GstElement *sink, const RunPlan &plan, int64_t at, StillProgress *progress)
{
    std::string missing_plugin;
    int64_t first_pts = TIME_NONE, last_end = 0;
    int64_t frames = 0;
    StallWatch stall;
    start_stall_watch(&stall, g_get_monotonic_time());
    while (true) {
        show_still_progress(progress, false);
        // The interrupt guard noted SIGINT, SIGTERM or SIGHUP: stop and clean up.
        if (was_interrupted()) {
            report("still", "interrupted");
            return nullptr;
        }
        bool ended = false;
        if (report_waiting_error(plan, &missing_plugin, &ended))
            return nullptr;
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), PULL_TIMEOUT);
        if (!sample) {
            if (ended || gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                report(plan.input_label, past_end_text("--at", at, last_end));
                return nullptr;
            }
            if (is_stalled(&stall, frames, g_get_monotonic_time(), false)) {
                report_stall(plan.input_label);
                return nullptr;
            }
            continue;
        }
        frames++;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        const int64_t pts = GST_BUFFER_PTS(buffer);
        if (first_pts == TIME_NONE)
            first_pts = pts;
        last_end = pts - first_pts + static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
        // The frame shows T when T lies within its display time.
        if (last_end > at)
            return sample;
        gst_sample_unref(sample);
    }
}

// Prerolls the pipeline and refuses a time past the input's end where its length is known
// then: finding that out by decoding would take as long as the whole input. Then starts it
// playing. Returns false after an error line.
bool start_still(const RunPlan &plan, int64_t at)
{
    GstElement *pipeline = plan.pipeline;
    std::string missing_plugin;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, PREROLL_TIMEOUT) ==
            GST_STATE_CHANGE_FAILURE) {
        report_start_failure(plan, &missing_plugin);
        return false;
    }
    gint64 length = 0;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length) && length > 0 &&
        at >= length) {
        return report(plan.input_label, past_end_text("--at", at, length));
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        report_start_failure(plan, &missing_plugin);
        return false;
    }
    return true;
}

int check_still_options(const Options &options)
{
    if (options.output.empty())
        return fail(EXIT_USAGE, "still", "needs -o OUT.png (see vorbel --help)");
    if (classify_output(options.output) != OutputKind::PNG)
        return fail(EXIT_USAGE, options.output, "a still is written as .png");
    if (options.at == TIME_NONE)
        return fail(EXIT_USAGE, "still", "needs --at T, the time of the frame");
    if (options.inputs.empty() && options.at >= DEMO_NANOSECONDS)
        return fail(EXIT_FAILED, "demo", past_end_text("--at", options.at, DEMO_NANOSECONDS));
    return 0;
}

constexpr CatalogueCommand STILL_CATALOGUE = {"still", false, check_still_options};

} // namespace

int run_still(const Options &options)
{
    if (runs_catalogue(options))
        return run_catalogue(options, STILL_CATALOGUE);
    // Held before anything is created, until the output is in place or removed.
    const InterruptGuard guard;
    if (const int code = check_still_options(options))
        return code;
    Input input;
    if (const int code = resolve_input(options, &input))
        return code;
    OutputFile output;
    output.path = options.output;
    output.kind = OutputKind::PNG;
    if (const int code = prepare_output(&output, options.force))
        return code;
    GstElement *pipeline = gst_pipeline_new("still");
    RunPlan plan;
    plan.pipeline = pipeline;
    plan.task = "still";
    plan.input_label = input.label;
    plan.verbose = options.verbose;
    GstElement *sink = build_still_pipeline(pipeline, options, input, &plan.source);
    StillProgress progress;
    progress.wanted = options.progress || isatty(STDERR_FILENO);
    progress.expected = options.at;
    if (GstElement *vis = sink ? gst_bin_get_by_name(GST_BIN(pipeline), "vis") : nullptr) {
        count_frames(vis, &progress.count);
        gst_object_unref(vis);
    }
    progress.started_us = g_get_monotonic_time();
    int result = EXIT_FAILED;
    if (sink && start_still(plan, options.at)) {
        GstSample *frame = pull_frame_at(sink, plan, options.at, &progress);
        show_still_progress(&progress, frame != nullptr);
        end_progress_line(&progress.line);
        if (frame && write_png(frame, output))
            result = 0;
        if (frame)
            gst_sample_unref(frame);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    const int code = finish_output(&output, result);
    if (code == 0) {
        const StillResult made = {output.path, options.width, options.height, options.at,
                                  g_get_monotonic_time() - progress.started_us};
        std::fprintf(stderr, "%s\n", still_summary(made).c_str());
    }
    return code;
}

} // namespace vorbel::cli
