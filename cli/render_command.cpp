// cli/render_command.cpp - vorbel render [FILE] -o OUT: renders as fast as the machine allows.
// The audio is split by a tee: one branch feeds vorbelvis and the video encoder (or, for large
// frames, several branches each with its own vorbelvis and encoder, see segment_encoders.h),
// the other the audio encoder (unless --no-audio); both meet in the muxer chosen by OUT's
// extension, which writes to a temporary file renamed to OUT only when the render is complete.
// A %d pattern gives one PNG file per frame instead, without sound.
#include "cli/render_command.h"

#include "cli/audio_source.h"
#include "cli/demo_tune.h"
#include "cli/gst_setup.h"
#include "cli/interrupt_guard.h"
#include "cli/output_file.h"
#include "cli/pipeline_run.h"
#include "cli/segment_encoders.h"
#include "cli/stage_hook.h"
#include "cli/visualiser.h"

#include <gst/pbutils/gstdiscoverer.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vorbel::cli {

namespace {

constexpr int KEYFRAME_SECONDS = 2;
constexpr GstClockTime FILE_LENGTH_TIMEOUT = 5 * GST_SECOND;
constexpr int AAC_BITRATE = 192000;

// Constant quality per --quality level: a VP8 quantizer level (0..63, with the worst quantizer
// a frame may use four above it) and an x264 rate factor, each at 640x360 and from 1920x1080
// on, and in between by the logarithm of the pixel count. Sharp coloured spots on black need
// many bits where they are small; the same spots over more pixels keep their edges with coarser
// steps. Medium measured (scripts/bench, frame by frame against the lossless frames, luma PSNR
// and worst frame): 640x360@30 43.1/40.6 dB (.webm, level 26) and 42.0/40.1 dB (.mp4, factor
// 20; x264's default psychovisual tuning cost 6 dB there); 1920x1080@60 43.0/40.1 dB (.webm,
// level 42, where level 26 gave 48.6 dB for 30 % more time) and 42.7/41.1 dB (.mp4, factor 25).
struct QualitySetting {
    Quality quality;
    int vp8_cq_level[2];     // at SMALL_PIXELS, at LARGE_PIXELS
    int x264_rate_factor[2]; // likewise
};

constexpr QualitySetting QUALITY_SETTINGS[] = {
    {Quality::LOW, {36, 50}, {22, 30}},
    {Quality::MEDIUM, {26, 42}, {17, 25}},
    {Quality::HIGH, {16, 30}, {12, 19}},
};
constexpr double SMALL_PIXELS = 640.0 * 360;
constexpr double LARGE_PIXELS = 1920.0 * 1080;
// With 2 s between key frames a margin of eight let the worst frames of 1920x1080@60 fall to
// 37.3 dB and SSIM 0.979; four keeps them at 39.1 dB and 0.986 for the same file size.
constexpr int VP8_WORST_QUANTIZER_MARGIN = 4;

// The bitrate is capped, never targeted: two bits per pixel and frame, and at least 4 Mbit/s.
// A cap far below what a frame needs makes the VP8 encoder hold frames back (at 16x16@1 it put
// out none), and the render stalls.
constexpr double BITRATE_CAP_BITS_PER_PIXEL = 2.0;
constexpr double BITRATE_CAP_FLOOR = 4.0e6;
constexpr double BITRATE_CAP_CEILING = 2.0e9; // within both encoders' property ranges

// The audio branch's format is fixed whatever the input does: a chained Ogg file may change
// rate or channels half-way, which an audio encoder and muxer cannot follow.
constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_CHANNELS = 2;

// Encoder memory, a drawing branch's own frames and the video's share of the memory, per pixel
// of a frame (measured peaks, rounded up), and how the cores are shared out. A drawing branch
// holds its visualiser's own 32-bit frame and three 4:2:0 frames on their way to the encoder;
// at 1920x1080 a VP8 branch took about 105 MB, at 3840x2160 about 375 MB.
constexpr double VP8_BYTES_PER_PIXEL = 35;
constexpr double X264_BYTES_PER_PIXEL = 32;
constexpr double DRAWING_BRANCH_BYTES_PER_PIXEL = 12;
constexpr double BUDGET_BYTES_PER_PIXEL = 100;
constexpr double MIN_VIDEO_BUDGET = 300e6;
constexpr double MAX_VIDEO_BUDGET = 850e6;
constexpr double PARALLEL_PIXEL_RATE = 640.0 * 360 * 30;
constexpr int MAX_BRANCHES = 6;
constexpr int MIN_THREADS_PER_BRANCH = 2;
constexpr int MAX_THREADS_PER_ENCODER = 8;
constexpr int MAX_VP8_THREADS = 4;
constexpr int SINGLE_QUEUE_FRAMES = 3;
constexpr int CONVERTED_QUEUE_FRAMES = 1;
constexpr double X264_FAST_PRESET_PIXELS = 1280.0 * 720;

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

// How the video encoding is spread over the cores and how many frames it may hold.
struct EncoderLoad {
    int branches = 1;          // encoders working at once, each on whole segments
    int segment_frames = 0;    // frames in a segment when branches > 1
    int threads = 1;           // threads of each encoder
    int keyframe_distance = 1; // frames between key frames at most
    int held_frames = 0;       // frames between the audio tee and the muxer at most
};

// Splits the cores and a memory budget between branches working on segments of the stream.
// Each branch draws its own frames with a visualiser of its own that only moves its animation
// on between its segments, and costs one encoder's memory and its few frames: segments are as
// long as the key frame distance whatever the memory. This needs encoders that hold no frame
// back (VP8 without lag, x264 without look-ahead or B-frames): one that kept the last frames of
// a segment until the next began would wait for audio the other branches hold up. Small
// frames use a single encoder: it is fast enough.
EncoderLoad plan_encoder_load(const char *factory, const Options &options, int64_t length)
{
    const bool vp8 = std::string(factory) == "vp8enc";
    const double pixels = static_cast<double>(options.width) * options.height;
    const double branch_bytes = pixels * ((vp8 ? VP8_BYTES_PER_PIXEL : X264_BYTES_PER_PIXEL) +
                                          DRAWING_BRANCH_BYTES_PER_PIXEL);
    const double budget =
        std::min(MAX_VIDEO_BUDGET, std::max(MIN_VIDEO_BUDGET, pixels * BUDGET_BYTES_PER_PIXEL));
    const int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    EncoderLoad load;
    if (pixels * options.fps >= PARALLEL_PIXEL_RATE)
        load.branches = std::max(1, std::min({static_cast<int>(budget / branch_bytes),
                                              cores / MIN_THREADS_PER_BRANCH, MAX_BRANCHES}));
    // libvpx's threads share little of a frame's work (four threads encode a 1920x1080 frame
    // about 1.4 times as fast as one) and wait for each other by spinning. Three branches of
    // 1920x1080@60 took 11.2 s for the 30 s demo with two threads each, 10.4 s with four and
    // 12.4 s with six; two of 3840x2160@30 19.1 s with four and 33.7 s with six.
    load.threads = std::max(
        1, std::min(vp8 ? MAX_VP8_THREADS : MAX_THREADS_PER_ENCODER, cores / load.branches));
    load.keyframe_distance = options.fps * KEYFRAME_SECONDS;
    load.held_frames = SINGLE_QUEUE_FRAMES + (vp8 ? 0 : load.threads);
    if (load.branches == 1)
        return load;
    load.segment_frames =
        balanced_segment_frames(load.keyframe_distance, load.branches, length, options.fps);
    // The audio tee runs ahead of the slowest branch by up to every other branch's segment and
    // the encoded segments waiting for their turn.
    load.held_frames = (load.branches + ENCODED_SEGMENTS_HELD + 1) * load.segment_frames;
    return load;
}

const QualitySetting &quality_of(const Options &options)
{
    for (const QualitySetting &setting : QUALITY_SETTINGS) {
        if (setting.quality == options.quality)
            return setting;
    }
    return QUALITY_SETTINGS[1];
}

// Returns the setting for the options' frame size between its small and its large value.
int scale_to_size(const int (&values)[2], const Options &options)
{
    const double pixels = static_cast<double>(options.width) * options.height;
    const double share = std::log(pixels / SMALL_PIXELS) / std::log(LARGE_PIXELS / SMALL_PIXELS);
    const double clamped = std::min(1.0, std::max(0.0, share));
    return static_cast<int>(std::lround(values[0] + clamped * (values[1] - values[0])));
}

double bitrate_cap_of(const Options &options)
{
    const double cap = BITRATE_CAP_BITS_PER_PIXEL * options.width * options.height * options.fps;
    return std::min(BITRATE_CAP_CEILING, std::max(BITRATE_CAP_FLOOR, cap));
}

// Sets the VP8 encoder to constant quality at the speed realtime mode gives. A positive
// cpu-used lets libvpx pace itself to the frame rate (720p60, 1080p30 and 1080p60 all took
// 15-17 s for the 30 s demo); -16 is its fastest fixed setting. Eight token partitions let its
// threads work on one frame together.
void set_vp8_settings(GstElement *encoder, const Options &options, const EncoderLoad &load)
{
    const int level = scale_to_size(quality_of(options).vp8_cq_level, options);
    g_object_set(encoder, "deadline", static_cast<gint64>(1), "cpu-used", -16, "threads",
                 load.threads, "lag-in-frames", 0, "keyframe-max-dist", load.keyframe_distance,
                 "cq-level", level, "max-quantizer", level + VP8_WORST_QUANTIZER_MARGIN,
                 "target-bitrate", static_cast<int>(bitrate_cap_of(options)), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cq");
    gst_util_set_object_arg(G_OBJECT(encoder), "token-partitions", "8");
}

// Sets x264 to a constant rate factor tuned for PSNR (its default psychovisual tuning cost
// 6 dB of luma PSNR at 640x360), without B-frames or look-ahead and with sliced threads, so that
// it holds no frame back (see plan_encoder_load; by default it held so many frames that a 4K
// render took 5.3 GB). Without look-ahead 640x360 needs a rate factor three lower for the
// same quality (40.1 dB at 20, 42.6 dB at 17, about the file size 20 gave with look-ahead). From
// 1280x720 on the fastest preset halves the encoding time at the same rate factor: the 30 s demo at
// 1920x1080@60 took 5.5 s instead of 12.4 s, 3840x2160@30 14.8 s instead of 40.5 s, with luma
// PSNR 44.3 dB (worst frame 40.7 dB, SSIM 0.988) at 1080p and files 1.6 times larger; at 640x360 it
// lacks the deblocking filter the sharp edges need (worst SSIM 0.979), so small frames keep the
// slower preset.
void set_x264_settings(GstElement *encoder, const Options &options, const EncoderLoad &load)
{
    const double pixels = static_cast<double>(options.width) * options.height;
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset",
                            pixels >= X264_FAST_PRESET_PIXELS ? "ultrafast" : "veryfast");
    gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
    gst_util_set_object_arg(G_OBJECT(encoder), "psy-tune", "psnr");
    g_object_set(encoder, "quantizer",
                 static_cast<guint>(scale_to_size(quality_of(options).x264_rate_factor, options)),
                 "bitrate", static_cast<guint>(bitrate_cap_of(options) / 1000), "key-int-max",
                 static_cast<guint>(load.keyframe_distance), "bframes", 0u, "rc-lookahead", 0,
                 "sync-lookahead", 0, "sliced-threads", TRUE, "threads",
                 static_cast<guint>(load.threads), nullptr);
}

// Creates one video encoder with constant quality and the given share of the cores.
GstElement *make_video_encoder(const char *factory, const Options &options, const EncoderLoad &load)
{
    GstElement *encoder = make_element(factory, nullptr);
    if (!encoder)
        return nullptr;
    if (std::string(factory) == "vp8enc")
        set_vp8_settings(encoder, options, load);
    else if (std::string(factory) == "x264enc")
        set_x264_settings(encoder, options, load);
    else
        g_object_set(encoder, "bitrate", static_cast<guint>(bitrate_cap_of(options)), nullptr);
    return encoder;
}

GstElement *make_audio_encoder(const char *factory)
{
    GstElement *encoder = make_element(factory, "audio-encoder");
    if (encoder && std::string(factory) != "vorbisenc")
        g_object_set(encoder, "bitrate", AAC_BITRATE, nullptr);
    return encoder;
}

// Returns a converter with a thread a core.
GstElement *make_converter()
{
    GstElement *convert = make_element("videoconvert");
    if (convert)
        g_object_set(convert, "n-threads", 0u, nullptr);
    return convert;
}

// Returns fixed caps for the audio encoder's input (see AUDIO_RATE).
GstElement *make_audio_format()
{
    GstElement *filter = make_element("capsfilter");
    if (!filter)
        return nullptr;
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, AUDIO_RATE, "channels",
                                        G_TYPE_INT, AUDIO_CHANNELS, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

// Returns how much audio a queue after the audio tee must hold: that of every frame between the
// tee and the muxer, of the one being drawn and one more, and AUDIO_QUEUE_NANOSECONDS at least.
guint64 audio_hold_of(const Options &options, const EncoderLoad &load)
{
    const guint64 held =
        gst_util_uint64_scale(static_cast<guint64>(load.held_frames + 2), GST_SECOND, options.fps);
    return std::max(AUDIO_QUEUE_NANOSECONDS, held);
}

// Returns the audio queue after the tee: it must hold the audio of every frame that sits
// between the visualiser and the muxer, and of the one being drawn, or the muxer waits for
// video that the visualiser cannot draw for want of audio.
GstElement *make_audio_queue(const Options &options, const EncoderLoad &load)
{
    GstElement *queue = make_element("queue");
    if (queue)
        g_object_set(queue, "max-size-time", audio_hold_of(options, load), "max-size-buffers", 0u,
                     "max-size-bytes", 0u, nullptr);
    return queue;
}

// Everything render builds into its pipeline that run_pipeline needs to see.
struct RenderParts {
    GstElement *source = nullptr;
    GstElement *counted = nullptr; // its src pad shows every frame once, in order
    GstElement *sink = nullptr;
};

// Adds a queue of queued frames after frames; returns the queue, or nullptr after an error
// line. The queue lets the drawing of one frame overlap the encoding of another.
GstElement *add_encoder_input(GstBin *bin, GstElement *frames, int queued)
{
    GstElement *queue = make_frame_queue(queued);
    return add_chain(bin, {frames, queue}) ? queue : nullptr;
}

// Adds a drawing branch's own visualiser after the audio tee, pushing only the branch's
// segments, as 4:2:0; returns the queue of its frames or nullptr after an error line. Branch
// 0's visualiser is the one named "vis".
GstElement *add_drawing_branch(GstBin *bin, GstElement *audio, const Options &options,
                               const EncoderLoad &load, int branch)
{
    const std::string name = branch == 0 ? "vis" : "vis" + std::to_string(branch);
    GstElement *first = nullptr, *last = nullptr;
    if (!add_named_visualiser(bin, options, name.c_str(), ENCODER_FORMAT, &first, &last) ||
        !add_chain(bin, {audio, first}))
        return nullptr;
    // The queue before the visualiser holds the audio the tee may be ahead of it.
    g_object_set(first, "max-size-time", audio_hold_of(options, load), nullptr);
    GstElement *vis = gst_bin_get_by_name(bin, name.c_str());
    g_object_set(vis, "segment-frames", static_cast<guint>(load.segment_frames), "segment-count",
                 static_cast<guint>(load.branches), "segment-index", static_cast<guint>(branch),
                 nullptr);
    gst_object_unref(vis);
    return add_encoder_input(bin, last, CONVERTED_QUEUE_FRAMES);
}

// Builds the video from audio (the source or the tee) to the encoded stream: one visualiser and
// one encoder, or load.branches drawing branches. Returns the element giving the encoded
// stream, with *counted the element whose src pad shows each frame once; nullptr after an
// error line.
GstElement *add_video(GstBin *bin, GstElement *audio, const char *factory, const Options &options,
                      const EncoderLoad &load, GstElement **counted)
{
    const auto make_encoder = [&]() { return make_video_encoder(factory, options, load); };
    if (load.branches > 1) {
        const SegmentPlan plan{load.branches, load.segment_frames, options.fps};
        const BranchFrames drawn = [&](int branch) {
            return add_drawing_branch(bin, audio, options, load, branch);
        };
        *counted = add_segment_encoders(bin, plan, drawn, make_encoder);
        return *counted;
    }
    GstElement *first = nullptr, *last = nullptr;
    if (!add_named_visualiser(bin, options, "vis", ENCODER_FORMAT, &first, &last) ||
        !add_chain(bin, {audio, first}))
        return nullptr;
    *counted = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(*counted);
    GstElement *converted = add_encoder_input(bin, last, SINGLE_QUEUE_FRAMES);
    if (!converted)
        return nullptr;
    GstElement *encoder = make_encoder();
    return add_chain(bin, {converted, encoder}) ? encoder : nullptr;
}

// Builds visualiser, converter, PNG encoder and the file sink after the source.
bool build_png_pipeline(GstBin *bin, const Options &options, const OutputFile &output,
                        RenderParts *parts)
{
    GstElement *first = nullptr, *last = nullptr;
    if (!add_visualiser(bin, options, &first, &last))
        return false;
    if (!gst_element_link(parts->source, first))
        return fail(EXIT_FAILED, "vorbelvis", "does not accept the audio"), false;
    parts->counted = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(parts->counted);
    GstElement *sink = make_element("multifilesink", "output");
    if (sink)
        g_object_set(sink, "location", output.location.c_str(), nullptr);
    parts->sink = sink;
    return add_chain(bin, {last, make_converter(), make_frame_queue(SINGLE_QUEUE_FRAMES),
                           make_element("pngenc"), sink});
}

// Builds source, tee, visualisers, encoders and muxer into pipeline; false after an error line.
bool build_render_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                           const OutputFile &output, int64_t length, RenderParts *parts)
{
    GstBin *bin = GST_BIN(pipeline);
    parts->source = make_audio_source(input, options.start, options.duration);
    if (!parts->source)
        return false;
    gst_bin_add(bin, parts->source);
    if (output.kind == OutputKind::PNG_SEQUENCE)
        return build_png_pipeline(bin, options, output, parts);
    const Recipe *recipe = find_recipe(output.kind);
    const char *video = pick_factory(recipe->video, output.path, "video");
    const char *audio = options.no_audio ? "" : pick_factory(recipe->audio, output.path, "audio");
    if (!video || !audio)
        return false;
    const EncoderLoad load = plan_encoder_load(video, options, length);
    GstElement *muxer = make_element(recipe->muxer, "muxer");
    GstElement *sink = make_element("filesink", "output");
    if (sink)
        g_object_set(sink, "location", output.location.c_str(), nullptr);
    parts->sink = sink;
    if (!add_chain(bin, {muxer, sink}))
        return false;
    // Sound and several visualisers take the audio from one tee.
    GstElement *tee = nullptr;
    if (!options.no_audio || load.branches > 1) {
        tee = make_element("tee");
        if (!add_chain(bin, {parts->source, tee}))
            return false;
    }
    GstElement *encoded =
        add_video(bin, tee ? tee : parts->source, video, options, load, &parts->counted);
    if (!encoded)
        return false;
    // H.264 encoders differ in stream format; h264parse gives the muxer the one it takes.
    const bool video_linked = output.kind == OutputKind::MP4
                                  ? add_chain(bin, {encoded, make_element("h264parse"), muxer})
                                  : add_chain(bin, {encoded, muxer});
    if (!video_linked || options.no_audio)
        return video_linked;
    return add_chain(bin, {tee, make_audio_queue(options, load), make_element("audioconvert"),
                           make_element("audioresample"), make_audio_format(),
                           make_audio_encoder(audio), muxer});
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
    const int64_t start = options.start == TIME_NONE ? 0 : options.start;
    if (start >= DEMO_NANOSECONDS) {
        fail(EXIT_FAILED, "demo",
             "--start " + format_time(start) + " is past the end (" +
                 format_time(DEMO_NANOSECONDS) + ")");
        return false;
    }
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
    return finish_output(&output, result);
}

} // namespace vorbel::cli
