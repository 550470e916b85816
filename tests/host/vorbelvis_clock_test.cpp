// tests/host/vorbelvis_clock_test.cpp - the vorbelvis element: each frame drawn once at its time,
// against a model of the frame clock: frame n starts at n / fps and takes the audio up to sample
// floor((n + 1) * rate / fps).
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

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

} // namespace
