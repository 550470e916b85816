// cli/render_command.cpp - vorbel render [FILE] -o OUT: renders as fast as the machine allows.
// Checks the options, finds the render's length where it is known before it starts, builds the
// pipeline (render_pipeline.h) and runs it into a temporary file renamed to OUT only when the
// render is complete.
#include "cli/render_command.h"

#include "cli/audio_source.h"
#include "cli/demo_tune.h"
#include "cli/encoder_settings.h"
#include "cli/interrupt_guard.h"
#include "cli/output_file.h"
#include "cli/pipeline_run.h"
#include "cli/render_pipeline.h"
#include "cli/render_summary.h"
#include "cli/stage_hook.h"

#include <gst/pbutils/gstdiscoverer.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace vorbel::cli {

namespace {

constexpr GstClockTime FILE_LENGTH_TIMEOUT = 5 * GST_SECOND;

// Checks the options render needs before anything is created; returns 0 or EXIT_USAGE.
int check_render_options(const Options &options, OutputKind *kind)
{
    if (options.output.empty())
        return fail(EXIT_USAGE, "render", "needs -o OUT (see vorbel --help)");
    *kind = classify_output(options.output);
    if (*kind == OutputKind::UNKNOWN || *kind == OutputKind::PNG)
        return fail(EXIT_USAGE, options.output,
                    "unknown output type (use .webm, .mkv, .mp4 or a pattern like "
                    "frame-%05d.png)");
    return check_even_size(options, *kind);
}

// Returns the length of the demo render; refuses a start past the tune's end.
bool demo_length(const Options &options, int64_t *length)
{
    const int64_t start = options.start == TIME_NONE ? 0 : options.start;
    if (start >= DEMO_NANOSECONDS)
        return report("demo", past_end_text("--start", start, DEMO_NANOSECONDS));
    *length = DEMO_NANOSECONDS - start;
    if (options.duration != TIME_NONE && options.duration < *length)
        *length = options.duration;
    return true;
}

// Returns the length of a local file as the discoverer reads it, TIME_NONE when it cannot (a
// stream, or a URI that would keep the render waiting on a network).
int64_t file_length(const Input &input)
{
    if (input.demo || input.uri.rfind("file://", 0) != 0)
        return TIME_NONE;
    GstDiscoverer *discoverer = gst_discoverer_new(FILE_LENGTH_TIMEOUT, nullptr);
    if (!discoverer)
        return TIME_NONE;
    int64_t length = TIME_NONE;
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, input.uri.c_str(), nullptr);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK &&
        gst_discoverer_info_get_duration(info) != GST_CLOCK_TIME_NONE)
        length = static_cast<int64_t>(gst_discoverer_info_get_duration(info));
    if (info)
        g_object_unref(info);
    g_object_unref(discoverer);
    return length;
}

// Returns the render's length when it is known before it starts (TIME_NONE: not): the demo's,
// or the part of a local file that --start and --duration leave. It only shares the segments
// out between the branches, so a guess that is off costs a little speed, nothing else.
int64_t known_length(const Options &options, const Input &input, int64_t demo)
{
    if (demo != TIME_NONE)
        return demo;
    int64_t length = file_length(input);
    if (length != TIME_NONE && options.start != TIME_NONE)
        length = std::max<int64_t>(0, length - options.start);
    if (options.duration != TIME_NONE && (length == TIME_NONE || options.duration < length))
        length = options.duration;
    return length;
}

} // namespace

int run_render(const Options &options)
{
    // Held before anything is created, until the output is in place or removed.
    const InterruptGuard guard;
    OutputFile output;
    output.path = options.output;
    if (const int code = check_render_options(options, &output.kind))
        return code;
    Input input;
    if (const int code = resolve_input(options, &input))
        return code;
    int64_t expected = TIME_NONE;
    if (input.demo && !demo_length(options, &expected))
        return EXIT_FAILED;
    // The length is looked up before the temporary exists: the lookup may take seconds.
    announce_stage("length-lookup");
    const int64_t length = known_length(options, input, expected);
    if (was_interrupted())
        return fail(EXIT_FAILED, "render", "interrupted");
    if (const int code = prepare_output(&output, options.force))
        return code;

    const int64_t started = g_get_monotonic_time();
    GstElement *pipeline = gst_pipeline_new("render");
    RenderParts parts;
    FrameCount count;
    int result = EXIT_FAILED;
    if (build_render_pipeline(pipeline, options, input, output, length, &parts)) {
        count_frames(parts.counted, &count);
        RunPlan plan = make_plan(pipeline, parts.source, input.label, "render", options);
        // The demo source cuts its own part and knows its length before it starts.
        if (input.demo)
            plan.start = plan.duration = TIME_NONE;
        plan.expected = expected;
        plan.output = parts.sink;
        plan.output_label = output.path;
        plan.progress = options.progress || isatty(STDERR_FILENO);
        result = run_pipeline(plan, &count);
    }
    gst_object_unref(pipeline);
    const int code = finish_output(&output, result);
    if (code == 0)
        print_render_summary(output, count.frames, options.fps, g_get_monotonic_time() - started);
    return code;
}

} // namespace vorbel::cli
