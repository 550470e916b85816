// tests/host/vorbelvis_test.cpp - the vorbelvis element as GStreamer loads it from the build.
// Audio goes in through a GstHarness (or a small pipeline), frames come out and are checked
// against an independent model of the frame clock (frame n starts at n / fps and takes the
// audio up to sample floor((n + 1) * rate / fps)) and against what the module, linked
// statically here with its own state, draws for the same audio.
#include "core/audio_analysis.h"
#include "host/frame_convert.h"
#include "module/entry_points.h"
#include "module/vorbel.h"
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

namespace {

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
std::string fresh_module_copy(const TempDir &dir)
{
    static int copies = 0;
    const std::string copy = dir.file("vorbel-" + std::to_string(copies++) + ".svp");
    fs::copy_file(VORBEL_MODULE_FILE, copy);
    return copy;
}

// Deterministic music-like audio: two tones whose loudness swells and fades, plus noise.
std::vector<gint16> make_signal(guint rate, guint channels, guint64 frames)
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
std::vector<gfloat> make_float_signal(guint rate, guint channels, guint64 frames)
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
std::string audio_caps(guint rate, guint channels, const char *format = S16)
{
    return std::string("audio/x-raw,format=") + format +
           ",layout=interleaved,rate=" + std::to_string(rate) +
           ",channels=" + std::to_string(channels);
}

// Fills a record from 512 frames in either sample format, as the element does.
void fill_record(vorbel_core::AudioAnalysis *analysis, const gint16 *frames, guint channels,
                 VisData *data)
{
    analysis->FillS16(frames, static_cast<int>(channels), 0, data);
}
void fill_record(vorbel_core::AudioAnalysis *analysis, const gfloat *frames, guint channels,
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

void unref_all(std::vector<GstBuffer *> &frames)
{
    for (GstBuffer *buffer : frames)
        gst_buffer_unref(buffer);
    frames.clear();
}

// Timestamp of frame n: start + n * fps_d / fps_n seconds, rounded down to nanoseconds.
GstClockTime model_frame_time(GstClockTime start, guint64 n, int fps_n, int fps_d)
{
    return start + gst_util_uint64_scale(n, GST_SECOND * fps_d, fps_n);
}

/* ---- frame clock ---- */

struct ClockCase {
    guint rate;
    guint channels;
    int fps_n, fps_d;
    guint64 chunk; // frames per input buffer
    guint64 total; // frames of audio in all
    GstClockTime start;
    guint64 frames; // expected: ceil(total * fps / rate), worked out by hand
    const char *format = S16;
};

void PrintTo(const ClockCase &c, std::ostream *out)
{
    *out << c.format << " " << c.rate << " Hz x" << c.channels << " at " << c.fps_n << "/"
         << c.fps_d << " fps, " << c.total << " samples in buffers of " << c.chunk;
}

class VorbelvisClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(VorbelvisClock, DrawsEachFrameOnceAtItsTime)
{
    const ClockCase &c = GetParam();
    const std::string out =
        "video/x-raw,format=BGRx,width=32,height=24,framerate=" + std::to_string(c.fps_n) + "/" +
        std::to_string(c.fps_d);
    Harness harness({}, audio_caps(c.rate, c.channels, c.format), out);
    const GstFlowReturn pushed = c.format == F32
                                     ? harness.push(make_float_signal(c.rate, c.channels, c.total),
                                                    c.rate, c.channels, c.chunk, c.start)
                                     : harness.push(make_signal(c.rate, c.channels, c.total),
                                                    c.rate, c.channels, c.chunk, c.start);
    ASSERT_EQ(pushed, GST_FLOW_OK);
    harness.push_eos();
    std::vector<GstBuffer *> frames = harness.pull_all();

    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(harness.counter("frames-rendered"), c.frames);
    for (guint64 n = 0; n < frames.size(); n++) {
        SCOPED_TRACE(n);
        const GstClockTime pts = model_frame_time(c.start, n, c.fps_n, c.fps_d);
        ASSERT_EQ(GST_BUFFER_PTS(frames[n]), pts);
        ASSERT_EQ(GST_BUFFER_DURATION(frames[n]),
                  model_frame_time(c.start, n + 1, c.fps_n, c.fps_d) - pts);
        ASSERT_EQ(GST_BUFFER_OFFSET(frames[n]), n);
        ASSERT_EQ(gst_buffer_get_size(frames[n]), 32u * 24u * 4u);
    }
    unref_all(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, VorbelvisClock,
    ::testing::Values(
        // 2 s at 60/1: 120 frames.
        ClockCase{44100, 2, 60, 1, 1024, 88200, 0, 120},
        // Buffers of exactly one frame (735 samples) give one frame each, never two.
        ClockCase{44100, 2, 60, 1, 735, 88200, 0, 120},
        // Tiny buffers: 64 samples, a frame every 133.3 samples; 8000 samples = 60 frames.
        ClockCase{8000, 1, 60, 1, 64, 8000, 0, 60},
        // NTSC rate: 72000 * 30000 / (48000 * 1001) = 44.96, the last frame partial: 45.
        ClockCase{48000, 1, 30000, 1001, 100, 72000, 0, 45},
        // 22271 * 25 / 22050 = 25.25: 25 whole frames and a partial one.
        ClockCase{22050, 2, 25, 1, 4410, 22271, 0, 26},
        // One frame a second from buffers of half a second: 336000 / 96000 = 3.5 -> 4.
        ClockCase{96000, 2, 1, 1, 48000, 336000, 0, 4},
        // A stream that starts at 3 s keeps its timestamps: 22050 * 144 / 44100 = 72.
        ClockCase{44100, 1, 144, 1, 441, 22050, 3 * GST_SECOND, 72},
        // Float samples take 4 bytes each and keep the same clock: 2 s at 60/1, 120 frames.
        ClockCase{44100, 2, 60, 1, 1024, 88200, 0, 120, F32},
        // Float buffers of exactly one frame (800 samples at 48000 Hz, 60/1): one frame each.
        ClockCase{48000, 1, 60, 1, 800, 48000, 0, 60, F32},
        // 22271 * 25 / 22050 = 25.25: 25 whole frames and the partial one, from 1 s on.
        ClockCase{22050, 2, 25, 1, 333, 22271, GST_SECOND, 26, F32},
        // Audio slower than the frame rate: most frames take no new sample at all. 200
        // samples at 100 Hz are 2 s, 480 frames at 240/1; 3 samples at 1 Hz, 720 frames.
        ClockCase{100, 1, 240, 1, 10, 200, 0, 480}, ClockCase{100, 2, 240, 1, 1, 200, 0, 480, F32},
        ClockCase{1, 2, 240, 1, 1, 3, 0, 720}));

/* ---- frames against the module ---- */

struct DrawCase {
    const char *name;
    guint channels;
    guint trails;
    const char *profile_text; // written before the start; nullptr: no profile file
    const char *format = S16;
    guint fps = 30;
    guint width = 160, height = 120;
};

// Applies the element's trails rule to a reference frame: keep trails/256, rounded down.
void fade_reference(std::vector<guint32> &canvas, guint trails)
{
    for (guint32 &pixel : canvas) {
        guint32 faded = 0;
        for (int shift = 0; shift < 32; shift += 8)
            faded |= (((pixel >> shift) & 0xFFu) * trails / 256u) << shift;
        pixel = trails == 0 ? 0u : faded;
    }
}

// The analysis reads 44.1 kHz audio as it comes (other rates are resampled first), so the
// reference takes the newest 512 input samples.
constexpr guint DRAW_RATE = 44100;

// Samples of a drawing case: 40 frames and a partial one, a third of a frame.
guint64 draw_total(guint fps)
{
    return DRAW_RATE * 40 / fps + DRAW_RATE / (3 * fps);
}

// Pushes the signal through a vorbelvis (160x120 at 30/1 unless the case says) and checks that
// every frame equals what the statically linked module, started the way the element starts, draws
// for the analysis of the same 512 samples. The statically linked module, started as the element
// starts it, drawing the reference frames one by one from the same audio.
template <typename Sample> struct ReferenceDrawing {
    ReferenceDrawing(const DrawCase &c, const std::vector<Sample> &signal,
                     const std::string &profile)
        : c(c), signal(signal), canvas(c.width * c.height, 0),
          window(vorbel_core::ANALYSIS_FRAMES * c.channels)
    {
        vorbel::RestoreLoadState();
        module = QueryModule();
        module->Initialize();
        module->OpenSettings(const_cast<char *>(profile.c_str()));
        analysis = new vorbel_core::AudioAnalysis;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, c.width, c.height);
    }
    ~ReferenceDrawing()
    {
        delete analysis;
    }
    // Draws reference frame n: the newest 512 samples at the frame's end, sample floor((n + 1)
    // * rate / fps), zeros before the stream's start.
    void draw(guint64 n)
    {
        const gint64 total = static_cast<gint64>(signal.size() / c.channels);
        const gint64 end = std::min<gint64>((n + 1) * DRAW_RATE / c.fps, total);
        for (gint64 i = 0; i < vorbel_core::ANALYSIS_FRAMES; i++) {
            const gint64 at = end - vorbel_core::ANALYSIS_FRAMES + i;
            for (guint ch = 0; ch < c.channels; ch++)
                window[i * c.channels + ch] = at < 0 ? Sample(0) : signal[at * c.channels + ch];
        }
        VisData data;
        fill_record(analysis, window.data(), c.channels, &data);
        fade_reference(canvas, c.trails);
        module->Render(canvas.data(), c.width, c.height, c.width, &data);
        bool lit = false;
        for (guint32 pixel : canvas)
            lit = lit || pixel != 0;
        lit_frames += lit;
    }
    // Returns the rows of the frame that differ from the reference.
    guint differing_rows(GstBuffer *buffer)
    {
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
            return c.height;
        const guint8 *pixels = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        guint rows = 0;
        for (guint row = 0; row < c.height; row++)
            rows += std::memcmp(pixels + row * stride, &canvas[row * c.width], c.width * 4) != 0;
        gst_video_frame_unmap(&frame);
        return rows;
    }

    const DrawCase &c;
    const std::vector<Sample> &signal;
    const ModuleInfo *module = nullptr;
    vorbel_core::AudioAnalysis *analysis = nullptr;
    std::vector<guint32> canvas;
    std::vector<Sample> window;
    GstVideoInfo info;
    guint lit_frames = 0;
};

// Pushes the signal through a vorbelvis (160x120 at 30/1 unless the case says) and checks that
// every frame equals what the statically linked module, started the way the element starts,
// draws for the analysis of the same 512 samples. Frames are taken and released as they come,
// so that the pool hands its buffers out again holding older frames.
template <typename Sample>
void expect_frames_of_the_module(const DrawCase &c, const std::vector<Sample> &signal)
{
    TempDir dir;
    const std::string profile = dir.file("vorbel.ini");
    const std::string reference_profile = dir.file("reference.ini");
    if (c.profile_text != nullptr) {
        std::ofstream(profile) << c.profile_text;
        std::ofstream(reference_profile) << c.profile_text;
    }
    Harness harness({{"module", fresh_module_copy(dir)},
                     {"profile", profile},
                     {"trails", std::to_string(c.trails)}},
                    audio_caps(DRAW_RATE, c.channels, c.format),
                    "video/x-raw,format=BGRx,width=" + std::to_string(c.width) + ",height=" +
                        std::to_string(c.height) + ",framerate=" + std::to_string(c.fps) + "/1");
    ReferenceDrawing<Sample> reference(c, signal, reference_profile);
    guint64 drawn = 0;
    const auto check_frames = [&] {
        std::vector<GstBuffer *> frames = harness.pull_all();
        for (GstBuffer *buffer : frames) {
            reference.draw(drawn);
            EXPECT_EQ(reference.differing_rows(buffer), 0u) << "frame " << drawn;
            drawn++;
        }
        unref_all(frames);
    };
    const guint64 total = signal.size() / c.channels;
    constexpr guint64 CHUNK = 1000;
    for (guint64 at = 0; at < total; at += CHUNK) {
        const guint64 count = std::min(CHUNK, total - at);
        const std::vector<Sample> slice(signal.begin() + at * c.channels,
                                        signal.begin() + (at + count) * c.channels);
        ASSERT_EQ(harness.push(slice, DRAW_RATE, c.channels, CHUNK,
                               gst_util_uint64_scale(at, GST_SECOND, DRAW_RATE), at == 0),
                  GST_FLOW_OK);
        check_frames();
    }
    harness.push_eos();
    check_frames();
    EXPECT_EQ(drawn, 41u);
    // The comparison means something only if the module drew spots.
    EXPECT_GT(reference.lit_frames, drawn / 2);
}

TEST(VorbelvisFrames, EqualWhatTheModuleDrawsForTheSameAudio)
{
    const DrawCase cases[] = {
        {"stereo, cleared", 2, 0, nullptr},
        {"mono, trails", 1, 176, nullptr},
        {"stereo, trails, switches from the profile", 2, 96,
         "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=0\n"},
        // Float frames are 4 or 8 bytes: the history must keep them whole.
        {"float stereo, cleared", 2, 0, nullptr, F32},
        {"float mono, trails, switches from the profile", 1, 200,
         "[vorbel]\nBlocky=0\nSeasick=1\nDynamicSize=1\n", F32},
        // At 120/1 a frame brings 367 or 368 samples, fewer than 512: each record keeps
        // the older part of the previous one, shifted along by whole frames of either size.
        {"120/1 stereo", 2, 0, nullptr, S16, 120},
        {"float 120/1 stereo", 2, 0, nullptr, F32, 120},
        {"float 120/1 mono", 1, 64, nullptr, F32, 120},
        // Frames of more than 16 MB are cleared in the background while the module draws
        // the one before; pool buffers come back holding older frames. Trails switch that off.
        {"2048x2056 stereo, cleared", 2, 0, nullptr, S16, 30, 2048, 2056},
        {"2048x2056 blocky, cleared", 2, 0, "[vorbel]\nBlocky=1\n", S16, 60, 2048, 2056},
        {"2048x2056 mono, trails", 1, 90, nullptr, S16, 30, 2048, 2056},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        const guint64 total = draw_total(c.fps);
        if (c.format == F32)
            expect_frames_of_the_module(c, make_float_signal(DRAW_RATE, c.channels, total));
        else
            expect_frames_of_the_module(c, make_signal(DRAW_RATE, c.channels, total));
    }
}

/* ---- the analysis rate ---- */

// A signal given as a function of time, so that it can be sampled at any rate.
using Signal = double (*)(double t, guint channel);

double tone(double t, guint channel)
{
    return 0.7 * std::sin(2.0 * G_PI * (440.0 + 110.0 * channel) * t);
}

// Music-like: 24 partials between 60 Hz and 5 kHz, under a swell, different per channel.
// Nothing above 9 kHz, which 22.05 kHz audio could not hold.
double music(double t, guint channel)
{
    double sum = 0.0;
    guint32 state = 2024 + channel;
    for (int k = 0; k < 24; k++) {
        state = state * 1664525u + 1013904223u;
        const double frequency = 60.0 * std::pow(5000.0 / 60.0, (state >> 8) / 16777216.0);
        const double phase = 2.0 * G_PI * (state & 0xFF) / 256.0;
        sum += std::sin(2.0 * G_PI * frequency * t + phase) / (1.0 + k);
    }
    // The partials' amplitudes add up to 3.78 at most: the signal stays within full scale.
    const double swell = 0.6 + 0.4 * std::sin(2.0 * G_PI * 1.7 * t);
    return 0.26 * swell * sum;
}

std::vector<gint16> sample_signal(Signal signal, guint rate, guint64 frames)
{
    std::vector<gint16> samples(frames * 2);
    for (guint64 i = 0; i < frames; i++)
        for (guint c = 0; c < 2; c++)
            samples[i * 2 + c] =
                static_cast<gint16>(std::lround(signal(static_cast<double>(i) / rate, c) * 32767));
    return samples;
}

// Returns the record of each of the 30 frames of the first second of the signal at this rate,
// at 30/1 (a whole number of samples per frame at every rate below). The stream goes on for
// 10 ms more, beyond the resampler's look-ahead at every rate, so that the last compared frame
// is resampled from music and not from the silence that stands in for the look-ahead at the
// end of a stream. The probe module copies the record into the frame.
std::vector<VisData> records_at(Signal signal, guint rate)
{
    Harness harness({{"module", std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp"}},
                    audio_caps(rate, 2),
                    "video/x-raw,format=BGRx,width=32,height=16,framerate=30/1");
    EXPECT_EQ(harness.push(sample_signal(signal, rate, rate + rate / 100), rate, 2, 1000, 0),
              GST_FLOW_OK);
    harness.push_eos();
    std::vector<GstBuffer *> frames = harness.pull_all();
    std::vector<VisData> records(std::min<size_t>(frames.size(), 30));
    for (size_t n = 0; n < records.size(); n++)
        gst_buffer_extract(frames[n], 0, &records[n], sizeof(VisData));
    unref_all(frames);
    return records;
}

// The same music sampled at 22.05, 48 and 96 kHz gives the records of 44.1 kHz: the waveform
// within 3 of 256 steps (the resampler's filter rounds the steep parts of a wave by a step or
// two) and the spectrum within 1 dB (4 steps). Before
// the analysis was resampled, 96 kHz audio gave a waveform of half the time span and peaks
// several steps higher.
TEST(VorbelvisAnalysisRate, SameMusicGivesTheSameRecordAtAnyRate)
{
    struct Case {
        const char *name;
        Signal signal;
    };
    const Case cases[] = {{"tone", tone}, {"music", music}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_probe_reset(0);
        const std::vector<VisData> reference = records_at(c.signal, 44100);
        ASSERT_EQ(reference.size(), 30u);
        for (guint rate : {22050u, 48000u, 96000u}) {
            SCOPED_TRACE(rate);
            const std::vector<VisData> records = records_at(c.signal, rate);
            ASSERT_EQ(records.size(), reference.size());
            int wave_diff = 0, spectrum_diff = 0, peak = 0;
            for (size_t n = 0; n < records.size(); n++) {
                for (int ch = 0; ch < 2; ch++) {
                    for (int i = 0; i < 512; i++)
                        wave_diff = std::max(wave_diff, std::abs(records[n].waveform[ch][i] -
                                                                 reference[n].waveform[ch][i]));
                    for (int bin = 0; bin < 256; bin++) {
                        spectrum_diff =
                            std::max(spectrum_diff, std::abs(records[n].spectrum[ch][bin] -
                                                             reference[n].spectrum[ch][bin]));
                        peak = std::max<int>(peak, reference[n].spectrum[ch][bin]);
                    }
                }
            }
            EXPECT_LE(wave_diff, 3);
            EXPECT_LE(spectrum_diff, 4);
            // The comparison holds something: the music reaches well above the floor.
            EXPECT_GT(peak, 150);
        }
    }
}

/* ---- stream events ---- */

constexpr guint RATE = 44100;
constexpr guint64 FRAME_SAMPLES = 735; // 44100 / 60
const std::string VIDEO_60 = "video/x-raw,format=BGRx,width=16,height=16,framerate=60/1";

// Pushes half a second of stereo audio (and `extra` samples) from 0 and takes its 30 frames.
void play_first_half_second(Harness &harness, guint64 extra = 0)
{
    ASSERT_EQ(harness.push(make_signal(RATE, 2, 30 * FRAME_SAMPLES + extra), RATE, 2, 1024, 0),
              GST_FLOW_OK);
    std::vector<GstBuffer *> frames = harness.pull_all();
    EXPECT_EQ(frames.size(), 30u);
    unref_all(frames);
}

// A flush drops what was buffered (no frame for it) and a new segment starts a new clock.
TEST(VorbelvisEvents, FlushingSeekRestartsTheClockAtTheNewPosition)
{
    Harness harness({}, audio_caps(RATE, 2), VIDEO_60);
    ASSERT_NO_FATAL_FAILURE(play_first_half_second(harness, 300));

    gst_harness_push_event(harness.h, gst_event_new_flush_start());
    gst_harness_push_event(harness.h, gst_event_new_flush_stop(TRUE));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = segment.time = segment.position = 10 * GST_SECOND;
    gst_harness_push_event(harness.h, gst_event_new_segment(&segment));
    ASSERT_EQ(
        harness.push(make_signal(RATE, 2, 15 * FRAME_SAMPLES), RATE, 2, 1024, 10 * GST_SECOND),
        GST_FLOW_OK);
    harness.push_eos();
    std::vector<GstBuffer *> after = harness.pull_all();
    ASSERT_EQ(after.size(), 15u);
    for (guint64 n = 0; n < after.size(); n++)
        EXPECT_EQ(GST_BUFFER_PTS(after[n]), model_frame_time(10 * GST_SECOND, n, 60, 1)) << n;
    EXPECT_EQ(harness.counter("frames-rendered"), 45u);
    unref_all(after);
}

// A jump in the timestamps re-anchors the clock, marked as a discontinuity or not; audio
// that follows on, or within half a frame (8.3 ms at 60/1), keeps the clock of sample counts.
TEST(VorbelvisEvents, TimestampJumpReanchorsTheClock)
{
    struct Case {
        const char *name;
        GstClockTime second_start;
        bool discont;
        GstClockTime expected_first;
    };
    const Case cases[] = {
        {"jump to 2 s", 2 * GST_SECOND, true, 2 * GST_SECOND},
        {"unmarked gap to 2 s", 2 * GST_SECOND, false, 2 * GST_SECOND},
        {"follows on", GST_SECOND / 2, true, GST_SECOND / 2},
        {"within half a frame", GST_SECOND / 2 + 5 * GST_MSECOND, true, GST_SECOND / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness({}, audio_caps(RATE, 1), VIDEO_60);
        ASSERT_EQ(harness.push(make_signal(RATE, 1, 30 * FRAME_SAMPLES), RATE, 1, 1000, 0),
                  GST_FLOW_OK);
        ASSERT_EQ(harness.push(make_signal(RATE, 1, 6 * FRAME_SAMPLES), RATE, 1, 1000,
                               c.second_start, c.discont),
                  GST_FLOW_OK);
        std::vector<GstBuffer *> frames = harness.pull_all();
        ASSERT_EQ(frames.size(), 36u);
        for (guint64 n = 30; n < 36; n++)
            EXPECT_EQ(GST_BUFFER_PTS(frames[n]), model_frame_time(c.expected_first, n - 30, 60, 1))
                << n;
        unref_all(frames);
    }
}

// A new frame rate downstream continues the clock from the next frame's time at the new rate.
TEST(VorbelvisEvents, RenegotiatedFrameRateContinuesTheClock)
{
    Harness harness({}, audio_caps(RATE, 2), VIDEO_60);
    ASSERT_NO_FATAL_FAILURE(play_first_half_second(harness));
    std::vector<GstBuffer *> frames;

    gst_harness_set_sink_caps_str(harness.h,
                                  "video/x-raw,format=BGRx,width=16,height=16,framerate=25/1");
    gst_harness_push_upstream_event(harness.h, gst_event_new_reconfigure());
    // One more second: 25 frames of 1764 samples from 0.5 s on.
    ASSERT_EQ(harness.push(make_signal(RATE, 2, RATE), RATE, 2, 1024, GST_SECOND / 2, false),
              GST_FLOW_OK);
    frames = harness.pull_all();
    ASSERT_EQ(frames.size(), 25u);
    for (guint64 n = 0; n < frames.size(); n++) {
        EXPECT_EQ(GST_BUFFER_PTS(frames[n]), model_frame_time(GST_SECOND / 2, n, 25, 1)) << n;
        EXPECT_EQ(GST_BUFFER_DURATION(frames[n]), GST_SECOND / 25) << n;
    }
    unref_all(frames);
}

// Late frames are still drawn (the animation keeps pace) but not pushed.
TEST(VorbelvisEvents, LateFramesAreDrawnButDropped)
{
    Harness harness({}, audio_caps(RATE, 2), VIDEO_60);
    ASSERT_NO_FATAL_FAILURE(play_first_half_second(harness));
    std::vector<GstBuffer *> frames;

    // The sink is one second late at 0.5 s: nothing ending before 0.5 + 2 * 1 = 2.5 s is shown.
    gst_harness_push_upstream_event(
        harness.h, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, GST_SECOND, GST_SECOND / 2));
    ASSERT_EQ(harness.push(make_signal(RATE, 2, 150 * FRAME_SAMPLES), RATE, 2, 1024, GST_SECOND / 2,
                           false),
              GST_FLOW_OK);
    frames = harness.pull_all();
    // Frames 30..179 are drawn; frame n ends at (n + 1) / 60 s, so 30..149 end by 2.5 s.
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(GST_BUFFER_PTS(frames[0]), model_frame_time(0, 150, 60, 1));
    EXPECT_EQ(harness.counter("frames-rendered"), 180u);
    EXPECT_EQ(harness.counter("frames-dropped"), 120u);
    unref_all(frames);
}

// The element adds one frame of latency: a frame waits for the audio up to its end.
TEST(VorbelvisEvents, ReportsOneFrameOfLatency)
{
    Harness harness({}, audio_caps(RATE, 2), VIDEO_60);
    gst_harness_set_upstream_latency(harness.h, 10 * GST_MSECOND);
    EXPECT_EQ(gst_harness_query_latency(harness.h), 10 * GST_MSECOND + GST_SECOND / 60);
}

/* ---- several instances ---- */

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
    EXPECT_EQ(alone[0].profile, "[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\nVersion=1.01\n");
    EXPECT_EQ(alone[1].profile, "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=1.01\n");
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

/* ---- segments ---- */

struct SegmentCase {
    const char *name;
    const char *profile_text;
    guint trails;
    guint frames, count, index; // the segment properties
};

const SegmentCase SEGMENT_CASES[] = {
    {"glow, second of three", "[vorbel]\nBlocky=0\n", 0, 7, 3, 1},
    {"Blocky, first of two", "[vorbel]\nBlocky=1\n", 0, 5, 2, 0},
    {"Blocky, last of four, one-frame segments", "[vorbel]\nBlocky=1\nSeasick=1\n", 0, 1, 4, 3},
    {"trails, second of two", "[vorbel]\nBlocky=0\n", 150, 6, 2, 1},
    {"no segments", "[vorbel]\nBlocky=1\n", 0, 0, 3, 2},
};

void PrintTo(const SegmentCase &c, std::ostream *out)
{
    *out << c.name;
}

class VorbelvisSegments : public testing::TestWithParam<SegmentCase> {};

constexpr const char *SEGMENT_VIDEO_CAPS =
    "video/x-raw,format=BGRx,width=72,height=56,framerate=30/1";

// Frames by number (timestamp times the frame rate) and bytes, of 2 s of audio.
std::map<guint64, std::vector<guint8>>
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

// An element given segments pushes exactly the frames of its own segments, each the same
// picture as the element without segments pushes for that frame: the frames it passes over
// move the animation on as drawn ones do (also in Blocky mode, whose order depends on the
// spots' depths, and with trails, where each frame is drawn from the one before).
TEST_P(VorbelvisSegments, PushTheirOwnFramesAsTheWholeStreamHasThem)
{
    const SegmentCase &c = GetParam();
    const auto whole = frames_by_number(c, false);
    const auto own = frames_by_number(c, true);
    ASSERT_EQ(whole.size(), 60u);
    std::vector<guint64> expected;
    for (const auto &[n, bytes] : whole) {
        if (c.frames == 0 || (n / c.frames) % c.count == c.index)
            expected.push_back(n);
    }
    std::vector<guint64> pushed;
    for (const auto &[n, bytes] : own) {
        pushed.push_back(n);
        ASSERT_TRUE(bytes == whole.at(n)) << "frame " << n << " differs";
    }
    EXPECT_EQ(pushed, expected);
    // Frames differ from one another, or equal pictures would prove nothing.
    EXPECT_FALSE(whole.at(expected.front()) == whole.at(expected.back()));
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbelvisSegments, testing::ValuesIn(SEGMENT_CASES));

/* ---- 4:2:0 output ---- */

struct YuvCase {
    SegmentCase drawing;
    int width, height;
    const char *colorimetry; // nullptr: none in the caps, the default for the size
};

const YuvCase YUV_CASES[] = {
    {{"glow, default colours", "[vorbel]\nBlocky=0\n", 0, 0, 1, 0}, 72, 56, nullptr},
    {{"Blocky, BT.709, odd size", "[vorbel]\nBlocky=1\n", 0, 0, 1, 0}, 71, 55, "bt709"},
    {{"Blocky, full range", "[vorbel]\nBlocky=1\nSeasick=1\n", 0, 0, 1, 0}, 64, 48, "jpeg"},
    {{"trails", "[vorbel]\nBlocky=0\n", 150, 0, 1, 0}, 72, 56, nullptr},
    {{"trails, second of two segments", "[vorbel]\nBlocky=0\n", 150, 6, 2, 1}, 72, 56, nullptr},
    {{"trails, Blocky, first of three", "[vorbel]\nBlocky=1\n", 90, 5, 3, 0}, 33, 17, "bt709"},
};

void PrintTo(const YuvCase &c, std::ostream *out)
{
    *out << c.drawing.name;
}

class VorbelvisYuv : public testing::TestWithParam<YuvCase> {};

std::string video_caps_of(const char *format, const YuvCase &c)
{
    std::string caps = std::string("video/x-raw,format=") + format +
                       ",width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height) +
                       ",framerate=30/1";
    if (c.colorimetry != nullptr && std::string(format) == "I420")
        caps += std::string(",colorimetry=") + c.colorimetry;
    return caps;
}

// Returns the 32-bit frame converted by the reference converter into an I420 frame laid out as
// info says.
std::vector<guint8> converted(std::vector<guint8> pixels, const GstVideoInfo &info)
{
    VorbelYuvCoefficients coefficients;
    EXPECT_TRUE(vorbel_yuv_coefficients(&GST_VIDEO_INFO_COLORIMETRY(&info), &coefficients));
    coefficients.chroma_site = GST_VIDEO_INFO_CHROMA_SITE(&info);
    std::vector<guint8> out(GST_VIDEO_INFO_SIZE(&info), 0);
    VorbelI420Planes planes;
    planes.y = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    planes.u = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1);
    planes.v = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 2);
    planes.y_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    planes.u_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 1);
    planes.v_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 2);
    const guint width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    vorbel_frame_to_i420_c(pixels.data(), width * 4, width, height, &planes, &coefficients, FALSE);
    return out;
}

// Returns the bytes of the three planes' visible parts, row after row.
std::vector<guint8> visible_planes(const std::vector<guint8> &frame, const GstVideoInfo &info)
{
    std::vector<guint8> bytes;
    for (guint plane = 0; plane < 3; plane++) {
        const gint rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
        const gint width = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
        const guint8 *data = frame.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        for (gint row = 0; row < rows; row++) {
            const guint8 *line = data + row * GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
            bytes.insert(bytes.end(), line, line + width);
        }
    }
    return bytes;
}

// With I420 downstream the element converts its frames itself: each is its 32-bit frame of the
// same number converted, in the caps' colours, with trails (drawn from the element's own copy
// of the last frame) and with segments (passed-over frames still moving the trails on).
TEST_P(VorbelvisYuv, ConvertTheFramesOfTheWholeStream)
{
    const YuvCase &c = GetParam();
    const bool segmented = c.drawing.frames != 0;
    const std::string yuv_caps = video_caps_of("I420", c);
    const auto pixels = frames_by_number(c.drawing, segmented, video_caps_of("BGRx", c));
    const auto yuv = frames_by_number(c.drawing, segmented, yuv_caps);
    GstVideoInfo info;
    GstCaps *caps = gst_caps_from_string(yuv_caps.c_str());
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    ASSERT_EQ(yuv.size(), pixels.size());
    ASSERT_GE(yuv.size(), 20u);
    for (const auto &[n, frame] : yuv) {
        ASSERT_EQ(frame.size(), GST_VIDEO_INFO_SIZE(&info));
        ASSERT_TRUE(visible_planes(frame, info) ==
                    visible_planes(converted(pixels.at(n), info), info))
            << "frame " << n << " differs";
    }
    // Frames differ from one another, or equal pictures would prove nothing.
    EXPECT_FALSE(yuv.begin()->second == yuv.rbegin()->second);
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbelvisYuv, testing::ValuesIn(YUV_CASES));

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

/* ---- in a pipeline ---- */

// How long a pipeline test waits for what it expects before it fails; only a fault runs into it.
constexpr GstClockTime PIPELINE_WAIT = 20 * GST_SECOND;

GstPadProbeReturn count_buffer(GstPad *, GstPadProbeInfo *, gpointer count)
{
    static_cast<std::atomic<int> *>(count)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// Polls until the count reaches want or PIPELINE_WAIT has passed; returns the last count.
int wait_for_count(const std::atomic<int> &count, int want)
{
    const gint64 end = g_get_monotonic_time() + PIPELINE_WAIT / GST_USECOND;
    while (count.load() < want && g_get_monotonic_time() < end)
        g_usleep(10000);
    return count.load();
}

// vorbel play's layout: a tee gives the audio to a clock-synced sound sink and to the
// pictures. Paused, the sound sink holds the first buffer and the second waits in its queue.
// When the picture sink asks for a new format then, the element renegotiates its own output
// and nothing more: sent on upstream, the request would make the source renegotiate, and the
// source's allocation query would wait in the sound queue behind that second buffer until
// playing resumes. The pictures would get no more audio, so a pause that lands before the
// picture sink has a frame to hold would never complete, and play would never resume.
TEST(VorbelvisPipeline, PictureSinkAskingToReconfigureWhilePausedKeepsTheAudioComing)
{
    constexpr guint64 CHUNK = 1024;
    constexpr int BUFFERS = 6;
    const std::string description =
        "appsrc name=source format=time caps=\"" + audio_caps(RATE, 2) +
        "\" ! tee name=split split. ! queue ! fakesink sync=true split. ! queue name=pictures"
        " ! vorbelvis ! " +
        VIDEO_60 + " ! fakesink name=window sync=true";
    g_autoptr(GError) error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    ASSERT_NE(pipeline, nullptr) << error->message;
    GstElement *source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement *pictures = gst_bin_get_by_name(GST_BIN(pipeline), "pictures");
    GstElement *window = gst_bin_get_by_name(GST_BIN(pipeline), "window");
    std::atomic<int> arrived{0};
    GstPad *pictures_in = gst_element_get_static_pad(pictures, "sink");
    gst_pad_add_probe(pictures_in, GST_PAD_PROBE_TYPE_BUFFER, count_buffer, &arrived, nullptr);
    gst_object_unref(pictures_in);

    const std::vector<gint16> signal = make_signal(RATE, 2, BUFFERS * CHUNK);
    auto push = [&](int n) {
        GstBuffer *buffer =
            gst_buffer_new_memdup(signal.data() + n * CHUNK * 2, CHUNK * 2 * sizeof(gint16));
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(n * CHUNK, GST_SECOND, RATE);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(CHUNK, GST_SECOND, RATE);
        return gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    };
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    EXPECT_EQ(push(0), GST_FLOW_OK);
    EXPECT_EQ(push(1), GST_FLOW_OK);
    EXPECT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, PIPELINE_WAIT),
              GST_STATE_CHANGE_SUCCESS);

    GstPad *window_in = gst_element_get_static_pad(window, "sink");
    gst_pad_push_event(window_in, gst_event_new_reconfigure());
    gst_object_unref(window_in);
    for (int n = 2; n < BUFFERS; n++)
        EXPECT_EQ(push(n), GST_FLOW_OK);
    EXPECT_EQ(wait_for_count(arrived, BUFFERS), BUFFERS);

    // Playing again, the whole input plays to its end.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    GstMessage *end = gst_bus_timed_pop_filtered(
        bus, PIPELINE_WAIT, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(window);
    gst_object_unref(pictures);
    gst_object_unref(source);
    gst_object_unref(pipeline);
}

/* ---- negotiation ---- */

TEST(VorbelvisCaps, TakesSizeAndRateFromDownstream)
{
    struct Case {
        const char *caps;
        gint width, height, fps_n, fps_d;
    };
    const Case cases[] = {
        {"video/x-raw", 1280, 720, 60, 1},
        {"video/x-raw,format=BGRx,width=333,height=77,framerate=24/1", 333, 77, 24, 1},
        {"video/x-raw,format=BGRx,width=1,height=1,framerate=5/2", 1, 1, 5, 2},
        {"video/x-raw,width=[100,200],height=[10,20],framerate=[1/1,30/1]", 200, 20, 30, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        Harness harness({}, audio_caps(RATE, 2), c.caps);
        ASSERT_EQ(harness.push(make_signal(RATE, 2, RATE / 2), RATE, 2, 4096, 0), GST_FLOW_OK);
        g_autoptr(GstCaps) caps = gst_pad_get_current_caps(harness.h->sinkpad);
        ASSERT_NE(caps, nullptr);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGRx);
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
        EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
        EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), c.fps_n);
        EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), c.fps_d);
        std::vector<GstBuffer *> frames = harness.pull_all();
        // Half a second of audio: half a second of frames, less the partial one not drained.
        EXPECT_EQ(frames.size(), static_cast<size_t>(c.fps_n / c.fps_d / 2));
        ASSERT_FALSE(frames.empty());
        EXPECT_GE(gst_buffer_get_size(frames[0]), static_cast<gsize>(c.width * c.height * 4));
        unref_all(frames);
    }
}

/* ---- the module file and the profile ---- */

// Brings the element in a pipeline to READY and returns the error it posted, if any.
GError *start_with_module(const std::string &module, GstStateChangeReturn *result)
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
    g_object_set(vis, "module", module.c_str(), NULL);
    gst_bin_add(GST_BIN(pipeline), vis);
    *result = gst_element_set_state(pipeline, GST_STATE_READY);
    GError *error = nullptr;
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    if (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        gst_message_parse_error(message, &error, nullptr);
        gst_message_unref(message);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return error;
}

TEST(VorbelvisModule, RefusesMissingAndForeignFilesWithAnError)
{
    TempDir dir;
    const std::string junk = dir.file("junk.svp");
    std::ofstream(junk) << "this is not a shared library\n";
    const std::string fakes = VORBEL_FAKE_MODULE_DIR;
    struct Case {
        std::string path;
        GQuark domain;
        gint code;
        const char *message_part;
    };
    const Case cases[] = {
        {dir.file("missing.svp"), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
         "does not exist"},
        {"/dev/zero", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "is not a regular file"},
        {dir.file("."), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "is not a regular file"},
        {junk, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "could not be loaded"},
        {fakes + "/fake_no_export.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
        {fakes + "/fake_wrong_version.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
        {fakes + "/fake_wrong_name.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GstStateChangeReturn result;
        g_autoptr(GError) error = start_with_module(c.path, &result);
        EXPECT_EQ(result, GST_STATE_CHANGE_FAILURE);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, c.domain);
        EXPECT_EQ(error->code, c.code);
        EXPECT_NE(std::string(error->message).find(c.path), std::string::npos) << error->message;
        EXPECT_NE(std::string(error->message).find(c.message_part), std::string::npos)
            << error->message;
    }
    GstStateChangeReturn result;
    g_autoptr(GError) none = start_with_module(VORBEL_MODULE_FILE, &result);
    EXPECT_EQ(result, GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(none, nullptr);
}

// Without a module property the element uses the vorbel.svp beside the plugin file.
TEST(VorbelvisModule, DefaultsToTheModuleBesideThePlugin)
{
    GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
    ASSERT_NE(vis, nullptr);
    g_autofree gchar *module = nullptr;
    g_object_get(vis, "module", &module, NULL);
    g_autoptr(GstPluginFeature) factory = GST_PLUGIN_FEATURE(gst_element_factory_find("vorbelvis"));
    g_autoptr(GstPlugin) plugin = gst_plugin_feature_get_plugin(factory);
    const fs::path expected =
        fs::path(gst_plugin_get_filename(plugin)).parent_path() / "vorbel.svp";
    EXPECT_TRUE(fs::equivalent(fs::path(module), expected)) << module;
    EXPECT_TRUE(fs::path(module).is_absolute()) << module;
    gst_object_unref(vis);
}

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

TEST(VorbelvisProfile, DefaultFollowsTheConfigFolder)
{
    TempDir dir;
    const std::string config = dir.file("config");
    const std::string home = dir.file("home");
    struct Case {
        const char *xdg;
        std::string expected;
    };
    const Case cases[] = {
        {config.c_str(), config + "/vorbel/vorbel.ini"},
        {nullptr, home + "/.config/vorbel/vorbel.ini"},
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        {"relative/config", home + "/.config/vorbel/vorbel.ini"},
    };
    ScopedEnv home_env("HOME", home.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "(unset)");
        ScopedEnv xdg_env("XDG_CONFIG_HOME", c.xdg);
        GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
        g_autofree gchar *profile = nullptr;
        g_object_get(vis, "profile", &profile, NULL);
        EXPECT_EQ(std::string(profile), c.expected);
        gst_object_unref(vis);
    }
}

// The profile's folder is made at the start and the module writes its switches at the stop.
TEST(VorbelvisProfile, CreatesTheFolderAndSavesOnStop)
{
    TempDir dir;
    const std::string profile = dir.file("deep/er/vorbel.ini");
    {
        Harness harness({{"profile", profile}}, audio_caps(RATE, 2), VIDEO_60);
        EXPECT_TRUE(fs::is_directory(dir.file("deep/er")));
        EXPECT_FALSE(fs::exists(profile));
        ASSERT_EQ(harness.push(make_signal(RATE, 2, 4 * FRAME_SAMPLES), RATE, 2, 1024, 0),
                  GST_FLOW_OK);
        std::vector<GstBuffer *> frames = harness.pull_all();
        EXPECT_EQ(frames.size(), 4u);
        unref_all(frames);
    }
    std::ifstream saved(profile);
    ASSERT_TRUE(saved.good());
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[vorbel]"), std::string::npos) << text;
    for (const char *key : {"Blocky=", "Seasick=", "DynamicSize=", "Version="})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
}

} // namespace
