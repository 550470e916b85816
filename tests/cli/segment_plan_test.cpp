// tests/cli/segment_plan_test.cpp - how long the segments of a parallel render are: between half
// the key frame distance and all of it, and as even a share for each branch as that allows; and
// how many encoders a machine's cores and memory give a render.
#include "cli/render_plan.h"
#include "cli/segment_encoders.h"

#include <gtest/gtest.h>

#include <gst/gst.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace vorbel::cli;

namespace {

constexpr int64_t UNKNOWN = -1;

// Frames of the busiest branch when frame n goes to segment n / segment, and segment s to
// branch s % branches.
int64_t busiest_branch(int64_t frames, int segment, int branches)
{
    std::vector<int64_t> share(static_cast<size_t>(branches), 0);
    for (int64_t first = 0, index = 0; first < frames; first += segment, ++index)
        share[static_cast<size_t>(index % branches)] += std::min<int64_t>(segment, frames - first);
    return *std::max_element(share.begin(), share.end());
}

struct Case {
    int most;
    int branches;
    int64_t length; // nanoseconds, UNKNOWN when not known
    int fps;
    int expected;
};

const Case CASES[] = {
    {60, 2, 30 * GST_SECOND, 30, 57},   // 15 segments of 60 would give one branch 8
    {120, 3, 30 * GST_SECOND, 60, 120}, // 15 segments already share out evenly
    {60, 3, 5 * GST_SECOND, 30, 50},    // shorter than one round: one segment each
    {120, 3, 10 * GST_SECOND + GST_MSECOND * 10, 60, 101}, // 601 frames: 6 segments
    {60, 4, GST_SECOND / 30, 30, 30}, // one frame: segments of half the distance
    {60, 2, UNKNOWN, 30, 60},         // unknown length: the key frame distance
    {60, 6, 3 * GST_SECOND, 30, 30},  // 90 frames: 3 segments, not 6 of 15
    {1, 6, 30 * GST_SECOND, 1, 1},    // a segment is never shorter than a frame
};

TEST(SegmentPlan, SharesTheFramesOutEvenlyWithinTheKeyFrameDistance)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(testing::Message() << "most " << c.most << ", branches " << c.branches
                                        << ", length " << c.length << ", fps " << c.fps);
        const int segment = balanced_segment_frames(c.most, c.branches, c.length, c.fps);
        EXPECT_EQ(segment, c.expected);
        EXPECT_GE(segment, (c.most + 1) / 2);
        EXPECT_LE(segment, c.most);
        if (c.length == UNKNOWN)
            continue;
        const int64_t frames = static_cast<int64_t>(gst_util_uint64_scale_ceil(
            static_cast<guint64>(c.length), static_cast<guint64>(c.fps), GST_SECOND));
        EXPECT_LE(busiest_branch(frames, segment, c.branches),
                  busiest_branch(frames, c.most, c.branches));
    }
}

} // namespace

// The memory budget bounds the encoders, a quarter of the machine's memory bounds the budget,
// and the cores bound them too: a small machine gets fewer encoders, never more memory.
TEST(RenderPlan, SharesCoresAndMemoryOutBetweenEncoders)
{
    constexpr double GB = 1e9;
    struct Case {
        const char *name;
        int width, height, fps;
        const char *factory;
        MachineShare machine;
        int branches;
        double most_budget;
    };
    const Case cases[] = {
        {"1080p on 15 cores", 1920, 1080, 60, "vp8enc", {15, 24 * GB}, 7, 0.7 * GB},
        {"1080p on 2 cores", 1920, 1080, 60, "vp8enc", {2, 24 * GB}, 2, 0.7 * GB},
        {"1080p x264 on 2 cores", 1920, 1080, 60, "x264enc", {2, 24 * GB}, 1, 0.7 * GB},
        {"1080p in 2 GB", 1920, 1080, 60, "x264enc", {15, 2 * GB}, 4, 0.4 * GB},
        {"4K on 15 cores", 3840, 2160, 30, "vp8enc", {15, 24 * GB}, 3, 1.4 * GB},
        {"8K", 8192, 8192, 30, "vp8enc", {15, 24 * GB}, 1, 1.75 * GB},
        {"small frames at 60", 640, 352, 60, "vp8enc", {15, 24 * GB}, 8, 0.5 * GB},
        {"small frames at 30: one encoder", 320, 180, 30, "vp8enc", {15, 24 * GB}, 1, 0.5 * GB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.width = c.width;
        options.height = c.height;
        options.fps = c.fps;
        const EncoderLoad load = plan_encoder_load(c.factory, options, UNKNOWN, c.machine);
        EXPECT_EQ(load.branches, c.branches);
        EXPECT_LE(load.branches * load.threads, std::max(c.machine.cores, load.threads));
        EXPECT_LE(video_budget_of(c.width, c.height, c.machine), c.most_budget);
        EXPECT_LE(video_budget_of(c.width, c.height, c.machine), c.machine.memory_bytes / 4);
    }
}

// A render pinned to fewer CPUs than the machine has (taskset, a container's cpuset) plans for
// the CPUs it may use, not for all that the machine shows.
TEST(RenderPlan, CountsOnlyTheCpusTheProcessMayUse)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = this_machine().cores;
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(this_machine().cores, CPU_COUNT(&before));
}
