// tests/host/vorbelvis_caps_test.cpp - the vorbelvis element: the size and rate come from
// downstream.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

// Each case offers different downstream caps to a fresh element, pushes half a second of audio,
// then checks the negotiated caps against the expected values and the frames against the count and
// size these imply.
TEST(VorbelvisCaps, TakesSizeAndRateFromDownstream)
{
    struct Case {
        const char *caps;
        gint width, height, fps_n, fps_d;
    };
    // Open caps yield 1280x720 at 60/1; ranges that stop short of those values yield their upper
    // ends, here 200x20 at 30/1.
    const Case cases[] = {
        {"video/x-raw", 1280, 720, 60, 1},
        {"video/x-raw,format=BGRx,width=333,height=77,framerate=24/1", 333, 77, 24, 1},
        {"video/x-raw,format=BGRx,width=1,height=1,framerate=5/2", 1, 1, 5, 2},
        {"video/x-raw,width=[100,200],height=[10,20],framerate=[1/1,30/1]", 200, 20, 30, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        Harness harness({}, audio_caps(RATE, 2), c.caps);
        // The push comes before the caps are read because the sink pad has none until the element
        // sends its caps event.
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
        // Without an EOS, a partial frame stays inside: at 5/2 a frame takes 17640 samples, so
        // 22050 give one, matching 5 / 2 / 2 = 1 in integers.
        std::vector<GstBuffer *> frames = harness.pull_all();
        // Half a second of audio: half a second of frames, less the partial one not drained.
        EXPECT_EQ(frames.size(), static_cast<size_t>(c.fps_n / c.fps_d / 2));
        ASSERT_FALSE(frames.empty());
        // A lower bound, as alignment or padding may enlarge a buffer.
        EXPECT_GE(gst_buffer_get_size(frames[0]), static_cast<gsize>(c.width * c.height * 4));
        unref_all(frames);
    }
}

} // namespace
