// host/frame_buffers.cpp - downstream's pool, or frame blocks of the element's own, recycled.
// An own block is wrapped in a new memory for each frame, whose free notification puts the
// block back on the free list; the buffer around it is new each time, so no flag or meta of an
// earlier frame comes back with it. Blocks are freed when the last reference goes.
#include "host/frame_buffers.h"

#include <atomic>
#include <mutex>
#include <vector>

// Frames start on cache lines, so the streaming stores of the clearing fill whole lines.
constexpr gsize BLOCK_ALIGNMENT = 64;

struct FrameBlock {
    VorbelFrameBuffers *owner; // the source it goes back to
    guint8 *pixels;            // BLOCK_ALIGNMENT-aligned, owner->size bytes
};

struct _VorbelFrameBuffers {
    std::atomic<int> refs{1};
    GstBufferPool *pool = NULL; // downstream's, active; NULL for own blocks
    GstVideoInfo info;          // own blocks: the frame layout of the video meta
    gsize size = 0;             // own blocks: bytes of each
    gboolean video_meta = FALSE;
    std::mutex lock;                       // guards free_blocks
    std::vector<FrameBlock *> free_blocks; // own blocks not out in a buffer
};

VorbelFrameBuffers *vorbel_frame_buffers_new_from_pool(GstBufferPool *pool)
{
    VorbelFrameBuffers *buffers = new VorbelFrameBuffers;
    buffers->pool = pool;
    return buffers;
}

VorbelFrameBuffers *vorbel_frame_buffers_new_own(const GstVideoInfo *info, gsize size,
                                                 gboolean video_meta)
{
    VorbelFrameBuffers *buffers = new VorbelFrameBuffers;
    buffers->info = *info;
    buffers->size = MAX(size, (gsize)GST_VIDEO_INFO_SIZE(info));
    buffers->video_meta = video_meta;
    return buffers;
}

VorbelFrameBuffers *vorbel_frame_buffers_ref(VorbelFrameBuffers *buffers)
{
    buffers->refs.fetch_add(1, std::memory_order_relaxed);
    return buffers;
}

void vorbel_frame_buffers_unref(VorbelFrameBuffers *buffers)
{
    if (buffers == NULL || buffers->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (buffers->pool != NULL) {
        gst_buffer_pool_set_active(buffers->pool, FALSE);
        gst_object_unref(buffers->pool);
    }
    for (FrameBlock *block : buffers->free_blocks) {
        g_aligned_free(block->pixels);
        delete block;
    }
    delete buffers;
}

// Puts a block back on its source's free list once downstream has let go of its memory.
static void return_block(gpointer data)
{
    FrameBlock *block = static_cast<FrameBlock *>(data);
    VorbelFrameBuffers *owner = block->owner;
    {
        std::lock_guard<std::mutex> guard(owner->lock);
        owner->free_blocks.push_back(block);
    }
    vorbel_frame_buffers_unref(owner);
}

// Returns a free block, or a new one when every block is out.
static FrameBlock *take_block(VorbelFrameBuffers *buffers)
{
    {
        std::lock_guard<std::mutex> guard(buffers->lock);
        if (!buffers->free_blocks.empty()) {
            FrameBlock *block = buffers->free_blocks.back();
            buffers->free_blocks.pop_back();
            return block;
        }
    }
    FrameBlock *block = new FrameBlock;
    block->owner = buffers;
    block->pixels = (guint8 *)g_aligned_alloc(1, buffers->size, BLOCK_ALIGNMENT);
    return block;
}

// Wraps one of the element's own blocks in a new buffer; the memory holds a reference.
static GstBuffer *wrap_own_block(VorbelFrameBuffers *buffers)
{
    FrameBlock *block = take_block(buffers);
    vorbel_frame_buffers_ref(buffers);
    GstBuffer *buffer = gst_buffer_new();
    gst_buffer_append_memory(buffer,
                             gst_memory_new_wrapped((GstMemoryFlags)0, block->pixels, buffers->size,
                                                    0, buffers->size, block, return_block));
    if (buffers->video_meta) {
        // The meta takes the layout by non-const pointers and copies it.
        GstVideoInfo *info = &buffers->info;
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE,
                                       GST_VIDEO_INFO_FORMAT(info), GST_VIDEO_INFO_WIDTH(info),
                                       GST_VIDEO_INFO_HEIGHT(info), GST_VIDEO_INFO_N_PLANES(info),
                                       info->offset, info->stride);
    }
    return buffer;
}

GstFlowReturn vorbel_frame_buffers_acquire(VorbelFrameBuffers *buffers, GstBuffer **buffer)
{
    if (buffers->pool != NULL)
        return gst_buffer_pool_acquire_buffer(buffers->pool, buffer, NULL);
    *buffer = wrap_own_block(buffers);
    return GST_FLOW_OK;
}

void vorbel_frame_buffers_set_flushing(VorbelFrameBuffers *buffers, gboolean flushing)
{
    if (buffers->pool != NULL)
        gst_buffer_pool_set_flushing(buffers->pool, flushing);
}
