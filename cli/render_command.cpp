// cli/render_command.cpp - vorbel render [FILE] -o OUT: renders as fast as the machine allows.
// The audio is split by a tee: one branch feeds vorbelvis and the video encoder, the other the
// audio encoder (unless --no-audio); both meet in the muxer chosen by OUT's extension, which
// writes to a temporary file renamed to OUT only when the render is complete. A %d pattern
// gives one PNG file per frame instead, without sound.
#include "cli/render_command.h"

#include "cli/audio_source.h"
#include "cli/demo_tune.h"
#include "cli/gst_setup.h"
#include "cli/output_file.h"
#include "cli/pipeline_run.h"
#include "cli/visualiser.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace vorbel::cli {

namespace {

// Bits per pixel and frame for the video encoders: enough for sharp spots at any size.
constexpr double BITS_PER_PIXEL = 0.12;
constexpr int KEYFRAME_SECONDS = 2;
constexpr int AAC_BITRATE = 192000;

// The encoders and muxer of one container; the first installed encoder of each list is used.
struct Recipe {
    OutputKind kind;
    const char *video[2];
    const char *audio[2];
    const char *muxer;
};

constexpr Recipe RECIPES[] = {
    {OutputKind::WEBM, {"vp8enc", nullptr}, {"vorbisenc", nullptr}, "webmmux"},
    {OutputKind::MKV, {"vp8enc", nullptr}, {"vorbisenc", nullptr}, "matroskamux"},
    {OutputKind::MP4, {"x264enc", "openh264enc"}, {"avenc_aac", "voaacenc"}, "mp4mux"},
};

const Recipe *find_recipe(OutputKind kind)
{
    for (const Recipe &recipe : RECIPES) {
        if (recipe.kind == kind)
            return &recipe;
    }
    return nullptr;
}

// Returns the first installed factory of a list; prints the packages to install when none is.
const char *pick_factory(const char *const (&candidates)[2], const std::string &output,
                         const char *what)
{
    std::string packages;
    for (const char *factory : candidates) {
        if (!factory)
            continue;
        if (has_element(factory))
            return factory;
        packages +=
            std::string(packages.empty() ? "" : " or ") + package_of(factory) + " for " + factory;
    }
    fail(EXIT_FAILED, output,
         std::string("no ") + what + " encoder installed (install " + packages + ")");
    return nullptr;
}

int bitrate_of(const Options &options)
{
    return static_cast<int>(BITS_PER_PIXEL * options.width * options.height * options.fps);
}

// Creates the video encoder with settings for speed: one pass, no look-ahead, every core.
GstElement *make_video_encoder(const char *factory, const Options &options)
{
    GstElement *encoder = make_element(factory, "video-encoder");
    if (!encoder)
        return nullptr;
    const int bitrate = bitrate_of(options);
    const int keyframes = options.fps * KEYFRAME_SECONDS;
    if (std::string(factory) == "vp8enc") {
        // VP8 gains little from more than four threads (measured: 1.4x real time at 720p60
        // with four, no faster with eight), and needs token partitions to use them at all.
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const int threads = static_cast<int>(std::max(1L, std::min(4L, cores)));
        g_object_set(encoder, "deadline", static_cast<gint64>(1), "cpu-used", 8, "threads", threads,
                     "token-partitions", 2, "target-bitrate", bitrate, "lag-in-frames", 0,
                     "keyframe-max-dist", keyframes, nullptr);
    } else if (std::string(factory) == "x264enc") {
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        g_object_set(encoder, "bitrate", static_cast<guint>(bitrate / 1000), "key-int-max",
                     static_cast<guint>(keyframes), nullptr);
    } else {
        g_object_set(encoder, "bitrate", static_cast<guint>(bitrate), nullptr);
    }
    return encoder;
}

GstElement *make_audio_encoder(const char *factory)
{
    GstElement *encoder = make_element(factory, "audio-encoder");
    if (encoder && std::string(factory) != "vorbisenc")
        g_object_set(encoder, "bitrate", AAC_BITRATE, nullptr);
    return encoder;
}

// Returns a converter using every core, followed by a queue, so that drawing and conversion
// run in one thread and encoding in another.
GstElement *make_converter()
{
    GstElement *convert = make_element("videoconvert");
    if (convert)
        g_object_set(convert, "n-threads", 0u, nullptr);
    return convert;
}

// Everything render builds into its pipeline that run_pipeline needs to see.
struct RenderParts {
    GstElement *source = nullptr;
    GstElement *vis = nullptr;
    GstElement *sink = nullptr;
};

// Builds the encode-and-mux half after the visualiser (and the audio branch from the tee).
bool build_encoders(GstBin *bin, const Options &options, const OutputFile &output,
                    GstElement *video_end, GstElement *tee, RenderParts *parts)
{
    if (output.kind == OutputKind::PNG_SEQUENCE) {
        GstElement *sink = make_element("multifilesink", "output");
        if (sink)
            g_object_set(sink, "location", output.location.c_str(), nullptr);
        parts->sink = sink;
        return add_chain(bin, {video_end, make_converter(), make_element("queue"),
                               make_element("pngenc"), sink});
    }
    const Recipe *recipe = find_recipe(output.kind);
    const char *video = pick_factory(recipe->video, output.path, "video");
    const char *audio = options.no_audio ? "" : pick_factory(recipe->audio, output.path, "audio");
    if (!video || !audio)
        return false;
    GstElement *muxer = make_element(recipe->muxer, "muxer");
    GstElement *sink = make_element("filesink", "output");
    if (sink)
        g_object_set(sink, "location", output.location.c_str(), nullptr);
    parts->sink = sink;
    GstElement *video_encoder = make_video_encoder(video, options);
    // H.264 encoders differ in stream format; h264parse gives the muxer the one it takes.
    GstElement *parser = output.kind == OutputKind::MP4 ? make_element("h264parse") : nullptr;
    if (!add_chain(bin, {muxer, sink}))
        return false;
    const bool video_linked =
        parser ? add_chain(bin, {video_end, make_converter(), make_element("queue"), video_encoder,
                                 parser, muxer})
               : add_chain(bin, {video_end, make_converter(), make_element("queue"), video_encoder,
                                 muxer});
    if (!video_linked)
        return false;
    if (options.no_audio)
        return true;
    GstElement *queue = make_element("queue");
    if (queue)
        g_object_set(queue, "max-size-time", static_cast<guint64>(5 * GST_SECOND),
                     "max-size-buffers", 0u, "max-size-bytes", 0u, nullptr);
    return add_chain(bin, {tee, queue, make_element("audioconvert"), make_element("audioresample"),
                           make_audio_encoder(audio), muxer});
}

// Builds source, tee, visualiser and encoders into pipeline; false after an error line.
bool build_render_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                           const OutputFile &output, RenderParts *parts)
{
    GstBin *bin = GST_BIN(pipeline);
    parts->source = make_audio_source(input, options.start, options.duration);
    if (!parts->source)
        return false;
    gst_bin_add(bin, parts->source);
    GstElement *vis_first = nullptr, *vis_last = nullptr;
    if (!add_visualiser(bin, options, &vis_first, &vis_last))
        return false;
    parts->vis = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(parts->vis);
    const bool audio = !options.no_audio && output.kind != OutputKind::PNG_SEQUENCE;
    GstElement *tee = audio ? make_element("tee") : nullptr;
    if (audio && !tee)
        return false;
    if (tee) {
        gst_bin_add(bin, tee);
        if (!gst_element_link_many(parts->source, tee, vis_first, nullptr))
            return fail(EXIT_FAILED, "vorbelvis", "does not accept the audio"), false;
    } else if (!gst_element_link(parts->source, vis_first)) {
        return fail(EXIT_FAILED, "vorbelvis", "does not accept the audio"), false;
    }
    Options encode_options = options;
    encode_options.no_audio = !audio;
    return build_encoders(bin, encode_options, output, vis_last, tee, parts);
}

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
    return 0;
}

// Returns the length of the demo render; refuses a start past the tune's end.
bool demo_length(const Options &options, int64_t *length)
{
    const int64_t tune = DEMO_SAMPLES * GST_SECOND / DEMO_RATE;
    const int64_t start = options.start == TIME_NONE ? 0 : options.start;
    if (start >= tune) {
        fail(EXIT_FAILED, "demo",
             "--start " + format_time(start) + " is past the end (" + format_time(tune) + ")");
        return false;
    }
    *length = tune - start;
    if (options.duration != TIME_NONE && options.duration < *length)
        *length = options.duration;
    return true;
}

} // namespace

int run_render(const Options &options)
{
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
    if (const int code = prepare_output(&output, options.force))
        return code;

    GstElement *pipeline = gst_pipeline_new("render");
    RenderParts parts;
    FrameCount count;
    int result = EXIT_FAILED;
    if (build_render_pipeline(pipeline, options, input, output, &parts)) {
        count_frames(parts.vis, &count);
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
    return finish_output(&output, result);
}

} // namespace vorbel::cli
