// tests/host/vorbelvis_harness.h - what the vorbelvis tests share: scratch folders, test
// signals, the caps the element takes, a GstHarness around one element, and the timings
// and constants several suites use. The element comes from the build folder; the module,
// linked statically into the tests with its own state, draws the reference frames.
#pragma once

#include "core/audio_analysis.h"
#include "host/frame_convert.h"
#include "module/entry_points.h"
#include "module/version.h"
#include "module/vorbel.h"
#include "platform/profile_file.h"
#include "tests/core/fake_probe.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorbelvis_test {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        g_autoptr(GError) error = nullptr;
        gchar *made = g_dir_make_tmp("vorbelvis-test-XXXXXX", &error);
        path_ = made != nullptr ? made : "";
        g_free(made);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const
    {
        return (fs::path(path_) / name).string();
    }

private:
    std::string path_;
};

// Copies the built module under a new name: a file never loaded before starts from the
// module's load state, whatever other tests in this process did with theirs.
inline std::string fresh_module_copy(const TempDir &dir)
{
    static int copies = 0;
    const std::string copy = dir.file("vorbel-" + std::to_string(copies++) + ".svp");
    fs::copy_file(VORBEL_MODULE_FILE, copy);
    return copy;
}

// Deterministic music-like audio: two tones whose loudness swells and fades, plus noise.
inline std::vector<gint16> make_signal(guint rate, guint channels, guint64 frames)
{
    std::vector<gint16> samples(frames * channels);
    guint32 noise = 12345;
    for (guint64 i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.5 + 0.5 * std::sin(2.0 * G_PI * 1.3 * t);
        for (guint c = 0; c < channels; c++) {
            noise = noise * 1664525u + 1013904223u;
            const double tone = std::sin(2.0 * G_PI * (110.0 + 55.0 * c) * t) * 0.6 +
                                std::sin(2.0 * G_PI * (880.0 - 220.0 * c) * t) * 0.25;
            const double hiss = (static_cast<double>(noise >> 16) / 32768.0 - 1.0) * 0.05;
            samples[i * channels + c] =
                static_cast<gint16>(std::lround((tone * swell + hiss) * 30000.0));
        }
    }
    return samples;
}

// The same kind of audio as float samples (1.0 = full scale), 1.2 times as loud, so that its
// crests go beyond full scale and clip.
inline std::vector<gfloat> make_float_signal(guint rate, guint channels, guint64 frames)
{
    const std::vector<gint16> loud = make_signal(rate, channels, frames);
    std::vector<gfloat> samples(loud.size());
    for (size_t i = 0; i < loud.size(); i++)
        samples[i] = static_cast<gfloat>(loud[i] * 1.2 / 30000.0);
    return samples;
}

const char *const S16 = GST_AUDIO_NE(S16);
const char *const F32 = GST_AUDIO_NE(F32);

// Caps of interleaved audio as the element takes it, S16 unless told otherwise.
inline std::string audio_caps(guint rate, guint channels, const char *format = S16)
{
    return std::string("audio/x-raw,format=") + format +
           ",layout=interleaved,rate=" + std::to_string(rate) +
           ",channels=" + std::to_string(channels);
}

// Fills a record from 512 frames in either sample format, as the element does.
inline void fill_record(vorbel_core::AudioAnalysis *analysis, const gint16 *frames, guint channels,
                        VisData *data)
{
    analysis->FillS16(frames, static_cast<int>(channels), 0, data);
}
inline void fill_record(vorbel_core::AudioAnalysis *analysis, const gfloat *frames, guint channels,
                        VisData *data)
{
    analysis->FillFloat(frames, static_cast<int>(channels), 0, data);
}

// A harness around a vorbelvis with the given properties and fixed audio and video caps.
struct Harness {
    using Properties = std::vector<std::pair<const char *, std::string>>;

    Harness(const Properties &properties, const std::string &in_caps, const std::string &out_caps)
    {
        element = gst_element_factory_make("vorbelvis", nullptr);
        if (element == nullptr)
            g_error("vorbelvis is not registered: the plugin was not found or did not load");
        for (const auto &[name, value] : properties)
            gst_util_set_object_arg(G_OBJECT(element), name, value.c_str());
        h = gst_harness_new_with_element(element, "sink", "src");
        gst_object_unref(element);
        gst_harness_set_sink_caps_str(h, out_caps.c_str());
        gst_harness_set_src_caps_str(h, in_caps.c_str());
    }
    ~Harness()
    {
        gst_harness_teardown(h);
    }
    // Pushes frames of interleaved audio in buffers of `chunk` frames, timed from `start`.
    template <typename Sample>
    GstFlowReturn push(const std::vector<Sample> &samples, guint rate, guint channels,
                       guint64 chunk, GstClockTime start, bool discont_first = true)
    {
        const guint64 total = samples.size() / channels;
        for (guint64 at = 0; at < total; at += chunk) {
            const guint64 count = std::min<guint64>(chunk, total - at);
            GstBuffer *buffer = gst_buffer_new_memdup(samples.data() + at * channels,
                                                      count * channels * sizeof(Sample));
            GST_BUFFER_PTS(buffer) = start + gst_util_uint64_scale(at, GST_SECOND, rate);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, rate);
            if (at == 0 && discont_first)
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            const GstFlowReturn ret = gst_harness_push(h, buffer);
            if (ret != GST_FLOW_OK)
                return ret;
        }
        return GST_FLOW_OK;
    }
    void push_eos()
    {
        gst_harness_push_event(h, gst_event_new_eos());
    }
    // Takes every frame the element has pushed so far.
    std::vector<GstBuffer *> pull_all()
    {
        std::vector<GstBuffer *> frames;
        while (GstBuffer *buffer = gst_harness_try_pull(h))
            frames.push_back(buffer);
        return frames;
    }
    guint64 counter(const char *name) const
    {
        guint64 value = 0;
        g_object_get(element, name, &value, NULL);
        return value;
    }

    GstHarness *h = nullptr;
    GstElement *element = nullptr;
};

inline void unref_all(std::vector<GstBuffer *> &frames)
{
    for (GstBuffer *buffer : frames)
        gst_buffer_unref(buffer);
    frames.clear();
}

// Timestamp of frame n: start + n * fps_d / fps_n seconds, rounded down to nanoseconds.
inline GstClockTime model_frame_time(GstClockTime start, guint64 n, int fps_n, int fps_d)
{
    return start + gst_util_uint64_scale(n, GST_SECOND * fps_d, fps_n);
}

constexpr guint RATE = 44100;
constexpr guint64 FRAME_SAMPLES = 735; // 44100 / 60
const std::string VIDEO_60 = "video/x-raw,format=BGRx,width=16,height=16,framerate=60/1";

// How long a pipeline test waits for what it expects before it fails; only a fault runs into it.
constexpr GstClockTime PIPELINE_WAIT = 20 * GST_SECOND;

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = g_getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (value != nullptr)
            g_setenv(name, value, TRUE);
        else
            g_unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            g_setenv(name_, old_.c_str(), TRUE);
        else
            g_unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string old_;
};

// How one element of the segment and 4:2:0 tests draws: its switches, trails and segments.
struct SegmentCase {
    const char *name;
    const char *profile_text;
    guint trails;
    guint frames, count, index; // the segment properties
};

inline void PrintTo(const SegmentCase &c, std::ostream *out)
{
    *out << c.name;
}

constexpr const char *SEGMENT_VIDEO_CAPS =
    "video/x-raw,format=BGRx,width=72,height=56,framerate=30/1";

// Frames by number (timestamp times the frame rate) and bytes, of 2 s of audio.
inline std::map<guint64, std::vector<guint8>>
frames_by_number(const SegmentCase &c, bool segmented,
                 const std::string &video_caps = SEGMENT_VIDEO_CAPS)
{
    TempDir dir;
    const std::string profile = dir.file("segments.ini");
    std::ofstream(profile) << c.profile_text;
    Harness::Properties properties{{"profile", profile}, {"trails", std::to_string(c.trails)}};
    if (segmented) {
        properties.push_back({"segment-frames", std::to_string(c.frames)});
        properties.push_back({"segment-count", std::to_string(c.count)});
        properties.push_back({"segment-index", std::to_string(c.index)});
    }
    Harness harness(properties, audio_caps(RATE, 2), video_caps.c_str());
    EXPECT_EQ(harness.push(make_signal(RATE, 2, 2 * RATE), RATE, 2, 1024, 0), GST_FLOW_OK);
    harness.push_eos();
    std::vector<GstBuffer *> frames = harness.pull_all();
    std::map<guint64, std::vector<guint8>> numbered;
    for (GstBuffer *buffer : frames) {
        const guint64 n = gst_util_uint64_scale_round(GST_BUFFER_PTS(buffer), 30, GST_SECOND);
        std::vector<guint8> bytes(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
        EXPECT_TRUE(numbered.emplace(n, std::move(bytes)).second) << "frame " << n << " twice";
    }
    unref_all(frames);
    return numbered;
}

} // namespace vorbelvis_test
