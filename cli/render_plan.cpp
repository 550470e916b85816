// cli/render_plan.cpp - shares the cores and a memory budget out between the encoders of a
// render. Memory per pixel of a frame was measured (peaks of whole renders, rounded up): an
// encoder's own buffers, and a drawing branch's frames (its visualiser's 32-bit frame and the
// 4:2:0 frames on their way to the encoder).
#include "cli/render_plan.h"

#include "cli/cpu_quota.h"
#include "cli/segment_encoders.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace vorbel::cli {

namespace {

constexpr int KEYFRAME_SECONDS = 2;

// An encoder's own memory per pixel. At 1920x1080 six VP8 branches took 591 MB with the
// process (about 85 MB each), at 3840x2160 a branch about 350 MB.
struct EncoderMemory {
    const char *factory;
    double bytes_per_pixel;
};

constexpr EncoderMemory ENCODER_MEMORY[] = {
    {"vp8enc", 30},
    {"x264enc", 32},
};
constexpr double OTHER_ENCODER_BYTES_PER_PIXEL = 35;
constexpr double DRAWING_BRANCH_BYTES_PER_PIXEL = 12;
// The video budget: a floor, a share per pixel, and a ceiling; what the process needs beside
// the video (the module, GStreamer, the audio side) stays below PROCESS_BYTES.
constexpr double MIN_VIDEO_BUDGET = 450e6;
constexpr double BUDGET_BYTES_PER_PIXEL = 110;
constexpr double MAX_VIDEO_BUDGET = 1.75e9;
constexpr double PROCESS_BYTES = 100e6;

constexpr double PARALLEL_PIXEL_RATE = 640.0 * 360 * 30;
constexpr int MAX_BRANCHES = 8;
// When the memory holds encoders for fewer than a third of the cores (3840x2160 and up, or a
// single encoder of small frames), each takes up to four threads: 3840x2160@30 to .webm took
// 96 s with three encoders of one thread.
constexpr int FEW_ENCODERS_SHARE = 3;
constexpr int FEW_ENCODER_THREADS = 4;

double encoder_bytes_per_pixel(const std::string &factory)
{
    for (const EncoderMemory &entry : ENCODER_MEMORY) {
        if (factory == entry.factory)
            return entry.bytes_per_pixel;
    }
    return OTHER_ENCODER_BYTES_PER_PIXEL;
}

} // namespace

MachineShare this_machine()
{
    MachineShare machine;
    machine.cores = usable_cpu_count();
    machine.memory_bytes =
        static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
    return machine;
}

double video_budget_of(int width, int height, const MachineShare &machine)
{
    const double pixels = static_cast<double>(width) * height;
    const double by_size =
        std::min(MAX_VIDEO_BUDGET, MIN_VIDEO_BUDGET + pixels * BUDGET_BYTES_PER_PIXEL);
    const double by_machine = machine.memory_bytes / MACHINE_MEMORY_SHARE - PROCESS_BYTES;
    return std::max(0.0, std::min(by_size, by_machine));
}

// Each branch draws its own frames with a visualiser of its own that only moves its animation
// on between its segments, and costs one encoder's memory and its few frames: segments are as
// long as the key frame distance whatever the memory. This needs encoders that hold no frame
// back (VP8 without lag, x264 without look-ahead or B-frames): one that kept the last frames of
// a segment until the next began would wait for audio the other branches hold up. Small
// frames use a single encoder: it is fast enough. Each encoder gets few threads and the cores
// go to more encoders: encoders side by side share no work, so a busy machine slows them only
// in proportion.
EncoderLoad plan_encoder_load(const char *factory, const Options &options, int64_t length,
                              const MachineShare &machine)
{
    const double pixels = static_cast<double>(options.width) * options.height;
    const double branch_bytes =
        pixels * (encoder_bytes_per_pixel(factory) + DRAWING_BRANCH_BYTES_PER_PIXEL);
    const double budget = video_budget_of(options.width, options.height, machine);
    const int threads = encoder_threads(factory, options);
    EncoderLoad load;
    if (pixels * options.fps >= PARALLEL_PIXEL_RATE)
        load.branches = std::max(1, std::min({static_cast<int>(budget / branch_bytes),
                                              machine.cores / threads, MAX_BRANCHES}));
    const bool few = load.branches * FEW_ENCODERS_SHARE < machine.cores;
    const int wanted = few ? std::max(threads, FEW_ENCODER_THREADS) : threads;
    load.threads = std::max(1, std::min(wanted, machine.cores / load.branches));
    load.keyframe_distance = options.fps * KEYFRAME_SECONDS;
    // x264's threads each hold a frame; libvpx without lag holds none.
    const bool holds_per_thread = std::string(factory) == "x264enc";
    load.held_frames = SINGLE_QUEUE_FRAMES + (holds_per_thread ? load.threads : 0);
    if (load.branches == 1)
        return load;
    load.segment_frames =
        balanced_segment_frames(load.keyframe_distance, load.branches, length, options.fps);
    // The audio tee runs ahead of the slowest branch by up to every other branch's segment and
    // the encoded segments waiting for their turn.
    load.held_frames = (load.branches + ENCODED_SEGMENTS_HELD + 1) * load.segment_frames;
    return load;
}

} // namespace vorbel::cli
