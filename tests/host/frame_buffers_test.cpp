// tests/host/frame_buffers_test.cpp - where the element's frames come from, without a pipeline:
// its own blocks come back for later frames and outlive the element's hold on them, and
// downstream's pool is used as it is, flushing included.
#include "host/frame_buffers.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace {

GstVideoInfo frame_info(GstVideoFormat format, guint width, guint height)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, width, height);
    return info;
}

// Returns the first byte of the buffer's memory, to tell blocks apart.
const void *block_of(GstBuffer *buffer)
{
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    const void *data = map.data;
    gst_buffer_unmap(buffer, &map);
    return data;
}

// A block downstream has let go of serves the next frame; two frames out at once never share
// one, and a block out in a buffer stays valid after the element let go of the source.
TEST(FrameBuffers, OwnBlocksComeBackAndOutliveTheElementsHold)
{
    const GstVideoInfo info = frame_info(GST_VIDEO_FORMAT_BGRx, 33, 7);
    VorbelFrameBuffers *buffers = vorbel_frame_buffers_new_own(&info, 0, FALSE);
    GstBuffer *first = NULL, *second = NULL;
    ASSERT_EQ(vorbel_frame_buffers_acquire(buffers, &first), GST_FLOW_OK);
    EXPECT_EQ(gst_buffer_get_size(first), GST_VIDEO_INFO_SIZE(&info));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block_of(first)) % 64, 0u);
    const void *first_block = block_of(first);
    gst_buffer_unref(first);
    ASSERT_EQ(vorbel_frame_buffers_acquire(buffers, &first), GST_FLOW_OK);
    EXPECT_EQ(block_of(first), first_block);
    ASSERT_EQ(vorbel_frame_buffers_acquire(buffers, &second), GST_FLOW_OK);
    EXPECT_NE(block_of(second), first_block);

    vorbel_frame_buffers_unref(buffers);
    // Written after the element's reference went, on another thread as a sink would: the
    // address sanitizer reports it if the block went with the reference.
    std::thread sink([&] {
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(second, &map, GST_MAP_WRITE));
        std::memset(map.data, 0xAB, map.size);
        gst_buffer_unmap(second, &map);
        gst_buffer_unref(second);
    });
    sink.join();
    gst_buffer_unref(first);
}

// A video meta carries the frame layout when downstream asked for one, and only then.
TEST(FrameBuffers, OwnBlocksCarryAVideoMetaWhenAsked)
{
    const GstVideoInfo info = frame_info(GST_VIDEO_FORMAT_I420, 30, 20);
    for (bool video_meta : {false, true}) {
        SCOPED_TRACE(video_meta);
        VorbelFrameBuffers *buffers =
            vorbel_frame_buffers_new_own(&info, 4096, video_meta ? TRUE : FALSE);
        GstBuffer *buffer = NULL;
        ASSERT_EQ(vorbel_frame_buffers_acquire(buffers, &buffer), GST_FLOW_OK);
        // Downstream's size when it is the larger one.
        EXPECT_EQ(gst_buffer_get_size(buffer), 4096u);
        const GstVideoMeta *meta = gst_buffer_get_video_meta(buffer);
        ASSERT_EQ(meta != NULL, video_meta);
        if (meta != NULL) {
            EXPECT_EQ(meta->format, GST_VIDEO_FORMAT_I420);
            EXPECT_EQ(meta->width, 30u);
            EXPECT_EQ(meta->n_planes, 3u);
            for (guint plane = 0; plane < 3; plane++) {
                EXPECT_EQ(meta->offset[plane], GST_VIDEO_INFO_PLANE_OFFSET(&info, plane));
                EXPECT_EQ(meta->stride[plane], GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
            }
        }
        gst_buffer_unref(buffer);
        vorbel_frame_buffers_unref(buffers);
    }
}

// Frames come from downstream's pool, and flushing ends an acquire that waits for one.
TEST(FrameBuffers, TakeFramesFromDownstreamsPool)
{
    const GstVideoInfo info = frame_info(GST_VIDEO_FORMAT_BGRx, 16, 16);
    GstBufferPool *pool = gst_video_buffer_pool_new();
    GstCaps *caps = gst_video_info_to_caps(&info);
    GstStructure *config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, (guint)GST_VIDEO_INFO_SIZE(&info), 1, 1);
    gst_caps_unref(caps);
    ASSERT_TRUE(gst_buffer_pool_set_config(pool, config));
    ASSERT_TRUE(gst_buffer_pool_set_active(pool, TRUE));
    VorbelFrameBuffers *buffers =
        vorbel_frame_buffers_new_from_pool(GST_BUFFER_POOL(gst_object_ref(pool)));

    GstBuffer *only = NULL;
    ASSERT_EQ(vorbel_frame_buffers_acquire(buffers, &only), GST_FLOW_OK);
    EXPECT_EQ(only->pool, pool);
    GstFlowReturn waited = GST_FLOW_OK;
    GstBuffer *none = NULL;
    std::thread waiter([&] { waited = vorbel_frame_buffers_acquire(buffers, &none); });
    // The waiter may flush before or while it waits: either way it returns.
    vorbel_frame_buffers_set_flushing(buffers, TRUE);
    waiter.join();
    EXPECT_EQ(waited, GST_FLOW_FLUSHING);
    EXPECT_EQ(none, nullptr);
    vorbel_frame_buffers_set_flushing(buffers, FALSE);
    gst_buffer_unref(only);

    vorbel_frame_buffers_unref(buffers);
    EXPECT_FALSE(gst_buffer_pool_is_active(pool));
    gst_object_unref(pool);
}

} // namespace
