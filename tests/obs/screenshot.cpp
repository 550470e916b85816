// tests/obs/screenshot.cpp - the picture docs/obs.md shows: OBS's output with two vorbel sources
// drawing the test's music, glow on the left and Blocky on the right, written as a PNG file
// through GStreamer.
#include "tests/obs/frame_tap.h"
#include "tests/obs/obs_host.h"
#include "tests/obs/test_environment.h"

#include <gtest/gtest.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace vorbel_test {

namespace {

// About four seconds in, the tube has filled with the music's slices.
constexpr int SETTLE_FRAMES = 4 * FRAMES_PER_SECOND;

// Runs one picture through a throwaway pipeline and blocks until the file is finished or
// WAIT_LIMIT_SECONDS is over; a failure is reported as a test failure, not returned.
void write_png(const Picture &picture, const std::string &path)
{
    gst_init(nullptr, nullptr);
    // BGRx is how a 0x00RRGGBB word lies in memory on a little-endian machine: blue first, the
    // unused zero byte last.
    const std::string launch =
        "appsrc name=src caps=video/x-raw,format=BGRx,width=" + std::to_string(picture.width) +
        ",height=" + std::to_string(picture.height) +
        ",framerate=1/1 ! videoconvert ! pngenc ! filesink location=\"" + path + "\"";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(launch.c_str(), &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : launch);
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Four bytes a pixel: a 640x180 canvas gives 460800, the size the caps imply for one frame.
    const gsize bytes = picture.pixels.size() * sizeof(uint32_t);
    GstBuffer *buffer = gst_buffer_new_memdup(picture.pixels.data(), bytes);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The push takes over the buffer, so it is not unreferenced here.
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    // Without the end of stream the bus would never report EOS and the wait below would run out.
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, WAIT_LIMIT_SECONDS * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // The message is null when the wait timed out.
    EXPECT_TRUE(message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) << "pngenc failed";
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}

} // namespace

void write_screenshot(const std::string &path)
{
    TestScene scene;
    FrameTap tap;
    OwnedSource music(create_media_source("Music", test_files().music));
    scene.add(music.get(), 0);
    auto settings = [](bool blocky) {
        // Captures blocky by copy, since the outer call has returned by the time the source's
        // settings are filled.
        return [blocky](obs_data_t *s) {
            obs_data_set_string(s, "audio_source", "Music");
            obs_data_set_bool(s, "Blocky", blocky);
        };
    };
    OwnedSource glow(create_vorbel_source("glow", settings(false)));
    OwnedSource blocky(create_vorbel_source("blocky", settings(true)));
    scene.add(glow.get(), 0);
    scene.add(blocky.get(), SOURCE_WIDTH);
    const std::vector<Picture> frames = tap.next_frames(SETTLE_FRAMES);
    // Also keeps back() below from being called on an empty vector.
    ASSERT_EQ(frames.size(), static_cast<size_t>(SETTLE_FRAMES));
    write_png(frames.back(), path);
}

} // namespace vorbel_test
