// tests/host/vorbelvis_instances_test.cpp - the vorbelvis element: instances side by side: each
// draws and saves as if alone, they draw at the same time on different threads, and hundreds of
// them fit in a process's descriptors.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

// One instance's run: its audio, switches, trails and frame size.
struct InstanceRun {
    const char *name;
    guint rate, channels;
    const char *format;
    guint trails;
    const char *profile_text; // nullptr: no profile file at the start
    const char *video;
};

const InstanceRun INSTANCE_RUNS[] = {
    {"explicit 0s", 44100, 2, S16, 0, "[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\n",
     "video/x-raw,format=BGRx,width=96,height=64,framerate=30/1"},
    {"no profile", 48000, 1, F32, 120, nullptr,
     "video/x-raw,format=BGRx,width=64,height=48,framerate=30/1"},
    {"Blocky only", 22050, 2, S16, 0, "[vorbel]\nBlocky=1\n",
     "video/x-raw,format=BGRx,width=80,height=80,framerate=25/1"},
};

// What an instance left behind: its frames' bytes and its profile's bytes after the stop.
struct InstanceResult {
    std::vector<std::vector<guint8>> frames;
    std::string profile;
};

// Runs the given instances side by side in this process: all start before any draws, their
// audio goes in chunk by chunk in turn, and all stop before any profile is read.
std::vector<InstanceResult> run_side_by_side(const std::vector<const InstanceRun *> &runs)
{
    TempDir dir;
    std::vector<std::unique_ptr<Harness>> harnesses;
    std::vector<std::string> profiles;
    for (const InstanceRun *run : runs) {
        profiles.push_back(dir.file(std::string(run->name) + ".ini"));
        if (run->profile_text != nullptr)
            std::ofstream(profiles.back()) << run->profile_text;
        harnesses.push_back(std::make_unique<Harness>(
            Harness::Properties{{"profile", profiles.back()},
                                {"trails", std::to_string(run->trails)}},
            audio_caps(run->rate, run->channels, run->format), run->video));
    }
    std::vector<InstanceResult> results(runs.size());
    // Two seconds of audio, in 20 chunks of a tenth of a second.
    for (int chunk = 0; chunk < 20; chunk++) {
        for (size_t i = 0; i < runs.size(); i++) {
            const InstanceRun &run = *runs[i];
            const guint64 frames = run.rate / 10;
            const GstClockTime at = chunk * GST_SECOND / 10;
            const GstFlowReturn pushed =
                run.format == F32
                    ? harnesses[i]->push(make_float_signal(run.rate, run.channels, frames),
                                         run.rate, run.channels, frames, at, chunk == 0)
                    : harnesses[i]->push(make_signal(run.rate, run.channels, frames), run.rate,
                                         run.channels, frames, at, chunk == 0);
            EXPECT_EQ(pushed, GST_FLOW_OK);
        }
    }
    for (size_t i = 0; i < runs.size(); i++) {
        harnesses[i]->push_eos();
        std::vector<GstBuffer *> frames = harnesses[i]->pull_all();
        for (GstBuffer *buffer : frames) {
            std::vector<guint8> bytes(gst_buffer_get_size(buffer));
            gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
            results[i].frames.push_back(std::move(bytes));
        }
        unref_all(frames);
    }
    harnesses.clear();
    for (size_t i = 0; i < runs.size(); i++) {
        std::ifstream saved(profiles[i], std::ios::binary);
        results[i].profile.assign(std::istreambuf_iterator<char>(saved),
                                  std::istreambuf_iterator<char>());
    }
    return results;
}

// Two and three instances in one process, with different audio, switches and sizes, each
// draw the frames and save the profile bytes that the same instance draws and saves alone.
TEST(VorbelvisInstances, EachDrawsAndSavesAsIfAlone)
{
    std::vector<InstanceResult> alone;
    for (const InstanceRun &run : INSTANCE_RUNS)
        alone.push_back(run_side_by_side({&run})[0]);
    // The runs differ: the comparison below would otherwise prove nothing.
    EXPECT_NE(alone[0].frames, alone[1].frames);
    EXPECT_EQ(alone[0].profile,
              std::string("[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\nVersion=") +
                  vorbel::VERSION_TEXT + "\n");
    EXPECT_EQ(alone[1].profile,
              std::string("[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=") +
                  vorbel::VERSION_TEXT + "\n");
    for (size_t count : {2, 3}) {
        SCOPED_TRACE(testing::Message() << count << " instances");
        std::vector<const InstanceRun *> runs;
        for (size_t i = 0; i < count; i++)
            runs.push_back(&INSTANCE_RUNS[i]);
        const std::vector<InstanceResult> together = run_side_by_side(runs);
        for (size_t i = 0; i < count; i++) {
            SCOPED_TRACE(INSTANCE_RUNS[i].name);
            ASSERT_EQ(together[i].frames.size(), alone[i].frames.size());
            for (size_t n = 0; n < alone[i].frames.size(); n++)
                ASSERT_TRUE(together[i].frames[n] == alone[i].frames[n]) << "frame " << n;
            EXPECT_EQ(together[i].profile, alone[i].profile);
        }
    }
}

// Instances on different threads draw at the same time. Each render of the probe module waits
// up to 5 s for a second render beside it; one lock for all instances would keep them apart.
TEST(VorbelvisInstances, DrawAtOnceOnDifferentThreads)
{
    const std::string probe = std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp";
    const char *const sizes[] = {"video/x-raw,format=BGRx,width=640,height=480,framerate=60/1",
                                 "video/x-raw,format=BGRx,width=8,height=8,framerate=60/1"};
    const std::vector<gint16> signal = make_signal(RATE, 2, 60 * FRAME_SAMPLES);
    fake_probe_reset(5000);
    size_t frames_of[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&, t] {
            Harness harness({{"module", probe}}, audio_caps(RATE, 2), sizes[t]);
            EXPECT_EQ(harness.push(signal, RATE, 2, 256, 0), GST_FLOW_OK);
            std::vector<GstBuffer *> frames = harness.pull_all();
            frames_of[t] = frames.size();
            unref_all(frames);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(frames_of[0], 60u);
    EXPECT_EQ(frames_of[1], 60u);
    EXPECT_EQ(fake_probe_renders(), 120);
    EXPECT_EQ(fake_probe_most_at_once(), 2);
    EXPECT_EQ(fake_probe_overlaps(), 0);
}

// Returns how many descriptors this process has open.
size_t open_descriptors()
{
    size_t count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

// How far the instances of one count below are taken.
enum class InstanceStage { MADE, READY, DRAWING };

// Makes the instances, takes them to the stage and returns the descriptors open then.
size_t descriptors_at(InstanceStage stage, size_t count)
{
    const std::vector<gint16> signal = make_signal(RATE, 2, 4 * FRAME_SAMPLES);
    std::vector<GstElement *> elements;
    std::vector<std::unique_ptr<Harness>> harnesses;
    for (size_t i = 0; i < count; i++) {
        if (stage == InstanceStage::DRAWING) {
            harnesses.push_back(std::make_unique<Harness>(
                Harness::Properties{}, audio_caps(RATE, 2),
                "video/x-raw,format=BGRx,width=32,height=24,framerate=60/1"));
            EXPECT_EQ(harnesses.back()->push(signal, RATE, 2, 1024, 0), GST_FLOW_OK);
            std::vector<GstBuffer *> frames = harnesses.back()->pull_all();
            EXPECT_EQ(frames.size(), 4u);
            unref_all(frames);
            continue;
        }
        elements.push_back(gst_element_factory_make("vorbelvis", nullptr));
        if (stage == InstanceStage::READY) {
            EXPECT_EQ(gst_element_set_state(elements.back(), GST_STATE_READY),
                      GST_STATE_CHANGE_SUCCESS);
        }
    }
    const size_t open = open_descriptors();
    harnesses.clear();
    for (GstElement *element : elements) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
    return open;
}

// 200 instances stay far below the usual limit of 1024 descriptors: an instance only made
// holds none, and one in READY or drawing holds at most its module copy's memory file (none
// when the copy is a temporary file). All of them are closed again when the instances go.
TEST(VorbelvisInstances, HoldAtMostOneDescriptorEach)
{
    constexpr size_t COUNT = 200;
    struct Case {
        const char *name;
        InstanceStage stage;
        size_t most_each;
    };
    constexpr Case cases[] = {
        {"made, in NULL", InstanceStage::MADE, 0},
        {"in READY", InstanceStage::READY, 1},
        {"drawing frames", InstanceStage::DRAWING, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = open_descriptors();
        const size_t open = descriptors_at(c.stage, COUNT);
        EXPECT_LE(open, before + c.most_each * COUNT) << (open - before) << " more open";
        EXPECT_EQ(open_descriptors(), before);
    }
}

} // namespace
