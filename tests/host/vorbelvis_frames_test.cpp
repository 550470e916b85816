// tests/host/vorbelvis_frames_test.cpp - the vorbelvis element: the frames are those the module,
// linked here with its own state, draws for the same audio, cleared or with trails.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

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

} // namespace
