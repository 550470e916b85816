// tests/host/vorbelvis_events_test.cpp - the vorbelvis element: flushes, timestamp jumps,
// renegotiation, QoS, latency and the end of stream.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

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

// Frames drawn at end of stream are pushed from the EOS event, whose caller gets no flow
// return: when downstream refuses the last frames, the element posts the error itself and the
// stream does not end as if it had been drawn whole.
TEST(VorbelvisEvents, PostsAnErrorWhenTheLastFramesAreRefused)
{
    Harness harness({}, audio_caps(RATE, 2), VIDEO_60);
    g_autoptr(GstBus) bus = gst_bus_new();
    gst_element_set_bus(harness.element, bus);
    ASSERT_NO_FATAL_FAILURE(play_first_half_second(harness, FRAME_SAMPLES / 2));
    g_autoptr(GstPad) src = gst_element_get_static_pad(harness.element, "src");
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer) {
            GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
            gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = nullptr;
            return GST_PAD_PROBE_HANDLED;
        },
        nullptr, nullptr);
    harness.push_eos();
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    EXPECT_NE(error, nullptr) << "the refused frames at end of stream went unreported";
    if (error != nullptr)
        gst_message_unref(error);
    bool ended = false;
    while (GstEvent *event = gst_harness_try_pull_event(harness.h)) {
        ended = ended || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
        gst_event_unref(event);
    }
    EXPECT_FALSE(ended) << "the stream ended as if drawn whole";
    gst_element_set_bus(harness.element, nullptr);
}

} // namespace
