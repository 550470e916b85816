// tests/host/vorbelvis_pipeline_test.cpp - the vorbelvis element: the element in a real pipeline,
// paused while its picture sink asks to reconfigure.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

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

} // namespace
