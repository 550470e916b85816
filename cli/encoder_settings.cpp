// cli/encoder_settings.cpp - the encoders of vorbel render and their settings: constant quality
// per --quality level and frame size, speed per --preset, a bitrate cap, and for H.264 the
// profile and level the stream declares. What each setting costs was measured with
// scripts/bench (frame by frame against the lossless frames, luma PSNR and size).
#include "cli/encoder_settings.h"

#include "cli/gst_setup.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vorbel::cli {

namespace {

constexpr int AAC_BITRATE = 192000;

// Constant quality per --quality level: a VP8 quantizer level (0..63, with the worst quantizer
// a frame may use four above it) and an x264 rate factor, each at 640x360 and from 1920x1080
// on, and in between by the logarithm of the pixel count. Sharp coloured spots on black need
// many bits where they are small; the same spots over more pixels keep their edges with coarser
// steps.
struct QualitySetting {
    Quality quality;
    int vp8_level[2];        // at SMALL_PIXELS, at LARGE_PIXELS
    int x264_rate_factor[2]; // likewise
};

constexpr QualitySetting QUALITY_SETTINGS[] = {
    {Quality::LOW, {36, 52}, {23, 29}},
    {Quality::MEDIUM, {26, 44}, {18, 25}},
    {Quality::HIGH, {16, 32}, {13, 19}},
};
constexpr double SMALL_PIXELS = 640.0 * 360;
constexpr double LARGE_PIXELS = 1920.0 * 1080;
// With 2 s between key frames a margin of eight let the worst frames of 1920x1080@60 fall to
// 37.3 dB and SSIM 0.979; four kept them at 39.1 dB and 0.986 for the same file size.
constexpr int VP8_WORST_QUANTIZER_MARGIN = 4;

// Speed per --preset. WebM and Matroska: VP8's deadline (1 is realtime, 1000000 good) and
// cpu-used; MP4: x264's speed preset. None may hold frames back (see plan_encoder_load), so VP8
// runs without lag and x264 without B-frames and look-ahead whatever the preset. Threads per
// encoder: libvpx's threads wait for each other by spinning, which on a busy machine starved
// the other encoders' threads; few threads per encoder and more encoders side by side keep the
// cores working on a shared machine as on a quiet one: VP8 runs one thread per encoder (beside
// other work, 1920x1080@60 took 8.4 s at fast with one thread and 24.2 s with two, a third of the
// processor time), x264, whose threads wait without spinning, two. Measured on 300 lossless
// 1920x1080@60 frames of the demo, bitrate against the slow reference encoders at the same mean
// luma PSNR (about 43 dB): VP8 realtime 1.8x, good cpu-used 4 1.6x, 3 1.31x, 1 1.18x, 0 1.16x; x264
// ultrafast 1.8x, veryfast 1.22x, faster 1.13x, medium 1.0x. VP9 good cpu-used 3 and 4 (1.08x
// and 1.20x from one encoder) lost 4 dB on single frames when encoding segments; VP8 cpu-used 0 was
// a third slower than 1 for 2 % less.
struct PresetSetting {
    Preset preset;
    int64_t vp8_deadline;
    int vp8_cpu_used;
    int vp8_level_offset; // realtime mode needs finer steps for the same quality
    const char *x264_speed;
    int vp8_threads;
    int x264_threads;
};

constexpr PresetSetting PRESET_SETTINGS[] = {
    {Preset::FAST, 1, -16, -2, "ultrafast", 1, 2},
    {Preset::MEDIUM, 1000000, 3, 0, "veryfast", 1, 2},
    {Preset::SMALL, 1000000, 1, 0, "medium", 1, 2},
};

// The bitrate is capped, never targeted: two bits per pixel and frame, and at least 4 Mbit/s,
// and for H.264 no more than its level allows. A cap far below what a frame needs makes the VP8
// encoder hold frames back (at 16x16@1 it put out none), and the render stalls.
constexpr double BITRATE_CAP_BITS_PER_PIXEL = 2.0;
constexpr double BITRATE_CAP_FLOOR = 4.0e6;
constexpr double BITRATE_CAP_CEILING = 2.0e9; // within both encoders' property ranges

// The H.264 levels: the most macroblocks a second and a frame, and the largest bitrate of the
// Main profile in kbit/s (High allows HIGH_PROFILE_BITRATE_FACTOR times as much).
struct H264Level {
    const char *name;
    int64_t macroblocks_per_second;
    int64_t frame_macroblocks;
    int64_t main_kbits;
};

constexpr H264Level H264_LEVELS[] = {
    {"1", 1485, 99, 64},
    {"1.1", 3000, 396, 192},
    {"1.2", 6000, 396, 384},
    {"1.3", 11880, 396, 768},
    {"2", 11880, 396, 2000},
    {"2.1", 19800, 792, 4000},
    {"2.2", 20250, 1620, 4000},
    {"3", 40500, 1620, 10000},
    {"3.1", 108000, 3600, 14000},
    {"3.2", 216000, 5120, 20000},
    {"4", 245760, 8192, 20000},
    {"4.1", 245760, 8192, 50000},
    {"4.2", 522240, 8704, 50000},
    {"5", 589824, 22080, 135000},
    {"5.1", 983040, 36864, 240000},
    {"5.2", 2073600, 36864, 240000},
    {"6", 4177920, 139264, 240000},
    {"6.1", 8355840, 139264, 480000},
    {"6.2", 16711680, 139264, 800000},
};
constexpr double HIGH_PROFILE_BITRATE_FACTOR = 1.25;
constexpr int MACROBLOCK_SIDE = 16;

constexpr Recipe RECIPES[] = {
    {OutputKind::WEBM, {"vp8enc", nullptr}, {"vorbisenc", nullptr}, "webmmux"},
    {OutputKind::MKV, {"vp8enc", nullptr}, {"vorbisenc", nullptr}, "matroskamux"},
    {OutputKind::MP4, {"x264enc", "openh264enc"}, {"avenc_aac", "voaacenc"}, "mp4mux"},
};

const QualitySetting &quality_of(const Options &options)
{
    for (const QualitySetting &setting : QUALITY_SETTINGS) {
        if (setting.quality == options.quality)
            return setting;
    }
    return QUALITY_SETTINGS[1];
}

const PresetSetting &preset_of(const Options &options)
{
    for (const PresetSetting &setting : PRESET_SETTINGS) {
        if (setting.preset == options.preset)
            return setting;
    }
    return PRESET_SETTINGS[1];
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

int64_t macroblocks_across(int side)
{
    return (side + MACROBLOCK_SIDE - 1) / MACROBLOCK_SIDE;
}

double high_profile_bits(const H264Level &level)
{
    return static_cast<double>(level.main_kbits) * 1000 * HIGH_PROFILE_BITRATE_FACTOR;
}

// Returns whether a level holds the frame size and rate, and the bitrate cap's floor (the
// level's bitrate limit becomes the cap, see bitrate_cap_of).
bool level_holds(const H264Level &level, int width, int height, int fps)
{
    const int64_t across = macroblocks_across(width), down = macroblocks_across(height);
    const int64_t frame = across * down;
    // Neither side may be longer than the square root of eight times the frame limit.
    const int64_t longest = std::max(across, down);
    return frame <= level.frame_macroblocks && longest * longest <= 8 * level.frame_macroblocks &&
           frame * fps <= level.macroblocks_per_second &&
           high_profile_bits(level) >= BITRATE_CAP_FLOOR;
}

// Returns the lowest level that holds the size and rate, nullptr when none does.
const H264Level *h264_level_entry(int width, int height, int fps)
{
    for (const H264Level &level : H264_LEVELS) {
        if (level_holds(level, width, height, fps))
            return &level;
    }
    return nullptr;
}

// Sets the VP8 encoder to constant quality at its preset's speed. Eight token partitions let
// its threads work on one frame together.
void set_vp8_settings(GstElement *encoder, const Options &options, const EncoderLoad &load)
{
    const PresetSetting &preset = preset_of(options);
    const int level =
        scale_to_size(quality_of(options).vp8_level, options) + preset.vp8_level_offset;
    g_object_set(encoder, "deadline", static_cast<gint64>(preset.vp8_deadline), "cpu-used",
                 preset.vp8_cpu_used, "threads", load.threads, "lag-in-frames", 0,
                 "keyframe-max-dist", load.keyframe_distance, "cq-level", level, "max-quantizer",
                 level + VP8_WORST_QUANTIZER_MARGIN, "target-bitrate",
                 static_cast<int>(bitrate_cap_of(options)), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cq");
    gst_util_set_object_arg(G_OBJECT(encoder), "token-partitions", "8");
}

// Sets x264 to a constant rate factor tuned for PSNR (its default psychovisual tuning cost
// 6 dB of luma PSNR at 640x360), without B-frames or look-ahead and with sliced threads, so that
// it holds no frame back (see plan_encoder_load; by default it held so many frames that a 4K
// render took 5.3 GB). CABAC and the 8x8 transform make the stream High profile at every preset
// (the fastest preset leaves both out, which made it Constrained Baseline). The cap is the
// level's bitrate limit where that is lower.
void set_x264_settings(GstElement *encoder, const Options &options, const EncoderLoad &load)
{
    const H264Level *level = h264_level_entry(options.width, options.height, options.fps);
    const double cap = level ? std::min(bitrate_cap_of(options), high_profile_bits(*level))
                             : bitrate_cap_of(options);
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", preset_of(options).x264_speed);
    gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
    gst_util_set_object_arg(G_OBJECT(encoder), "psy-tune", "psnr");
    g_object_set(encoder, "quantizer",
                 static_cast<guint>(scale_to_size(quality_of(options).x264_rate_factor, options)),
                 "bitrate", static_cast<guint>(cap / 1000), "key-int-max",
                 static_cast<guint>(load.keyframe_distance), "bframes", 0u, "rc-lookahead", 0,
                 "sync-lookahead", 0, "sliced-threads", TRUE, "threads",
                 static_cast<guint>(load.threads), "cabac", TRUE, "dct8x8", TRUE, nullptr);
}

} // namespace

const Recipe *find_recipe(OutputKind kind)
{
    for (const Recipe &recipe : RECIPES) {
        if (recipe.kind == kind)
            return &recipe;
    }
    return nullptr;
}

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
    report(output, std::string("no ") + what + " encoder installed (install " + packages + ")");
    return nullptr;
}

int check_even_size(const Options &options, OutputKind kind)
{
    if (!find_recipe(kind) || (options.width % 2 == 0 && options.height % 2 == 0))
        return 0;
    const auto size = [](int width, int height) {
        return std::to_string(width) + "x" + std::to_string(height);
    };
    const int down_width = options.width & ~1, down_height = options.height & ~1;
    const int up_width = down_width + options.width % 2 * 2;
    const int up_height = down_height + options.height % 2 * 2;
    return fail(EXIT_USAGE, "--size " + size(options.width, options.height),
                "video needs even sides (4:2:0 colour): use " + size(down_width, down_height) +
                    " or " + size(up_width, up_height));
}

int encoder_threads(const char *factory, const Options &options)
{
    const PresetSetting &preset = preset_of(options);
    return std::string(factory) == "vp8enc" ? preset.vp8_threads : preset.x264_threads;
}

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

const char *h264_level_of(int width, int height, int fps)
{
    const H264Level *level = h264_level_entry(width, height, fps);
    return level ? level->name : nullptr;
}

GstCaps *make_h264_caps(const Options &options)
{
    GstCaps *caps = gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "high", nullptr);
    if (const char *level = h264_level_of(options.width, options.height, options.fps))
        gst_caps_set_simple(caps, "level", G_TYPE_STRING, level, nullptr);
    return caps;
}

GstElement *make_audio_encoder(const char *factory)
{
    GstElement *encoder = make_element(factory, "audio-encoder");
    if (encoder && std::string(factory) != "vorbisenc")
        g_object_set(encoder, "bitrate", AAC_BITRATE, nullptr);
    return encoder;
}

GstElement *make_muxer(const Recipe &recipe)
{
    GstElement *muxer = make_element(recipe.muxer, "muxer");
    if (muxer && recipe.kind == OutputKind::MP4)
        g_object_set(muxer, "faststart", TRUE, nullptr);
    return muxer;
}

} // namespace vorbel::cli
