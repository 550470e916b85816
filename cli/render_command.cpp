// cli/render_command.cpp - vorbel render [FILE] -o OUT: renders as fast as the machine allows.
// Checks the options, finds the render's length where it is known before it starts, builds the
// pipeline (render_pipeline.h) and runs it into a temporary file renamed to OUT only when the
// render is complete.
#include "cli/render_command.h"

#include "cli/audio_source.h"
#include "cli/catalogue_run.h"
#include "cli/demo_tune.h"
#include "cli/encoder_settings.h"
#include "cli/input_length.h"
#include "cli/interrupt_guard.h"
#include "cli/output_file.h"
#include "cli/pipeline_run.h"
#include "cli/render_pipeline.h"
#include "cli/render_summary.h"
#include "cli/stage_hook.h"

#include <unistd.h>

#include <string>

namespace vorbel::cli {

namespace {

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

// Checks one song's options of a run of many, as a render of it alone would.
int check_song_options(const Options &options)
{
    OutputKind kind = OutputKind::UNKNOWN;
    return check_render_options(options, &kind);
}

constexpr CatalogueCommand RENDER_CATALOGUE = {"render", true, check_song_options};

} // namespace

int run_render(const Options &options)
{
    if (runs_catalogue(options))
        return run_catalogue(options, RENDER_CATALOGUE);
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
