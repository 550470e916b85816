// host/frame_clearer.cpp - a thread that takes a frame buffer and clears it, on request.
// The request and the result pass under one mutex; the thread holds a reference to the frame
// buffers while it works, so the element may replace them at any time after a drop.
#include "host/frame_clearer.h"

#include "core/frame_fill.h"

struct _VorbelClearer {
    GThread *thread;
    GMutex lock;
    GCond changed;
    VorbelFrameBuffers *buffers; // asked of; set while a request waits or runs
    GstVideoInfo info;           // the frame format asked for
    gboolean requested;          // a request waits for the thread
    gboolean working;            // the thread works on a request
    GstBuffer *cleared;          // the result, until taken
    gboolean quit;
};

// Takes a buffer from buffers and clears its frame; NULL when they give none.
static GstBuffer *acquire_cleared(VorbelFrameBuffers *buffers, const GstVideoInfo *info)
{
    GstBuffer *buffer = NULL;
    if (vorbel_frame_buffers_acquire(buffers, &buffer) != GST_FLOW_OK)
        return NULL;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return NULL;
    }
    vorbel_core::ClearFrame((guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0),
                            (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                            (gsize)GST_VIDEO_FRAME_WIDTH(&frame) * 4,
                            (gsize)GST_VIDEO_FRAME_HEIGHT(&frame));
    gst_video_frame_unmap(&frame);
    return buffer;
}

static gpointer run_clearer(gpointer data)
{
    VorbelClearer *clearer = static_cast<VorbelClearer *>(data);
    g_mutex_lock(&clearer->lock);
    for (;;) {
        while (!clearer->requested && !clearer->quit)
            g_cond_wait(&clearer->changed, &clearer->lock);
        if (clearer->quit)
            break;
        clearer->requested = FALSE;
        clearer->working = TRUE;
        VorbelFrameBuffers *buffers = vorbel_frame_buffers_ref(clearer->buffers);
        const GstVideoInfo info = clearer->info;
        g_mutex_unlock(&clearer->lock);
        GstBuffer *buffer = acquire_cleared(buffers, &info);
        vorbel_frame_buffers_unref(buffers);
        g_mutex_lock(&clearer->lock);
        gst_clear_buffer(&clearer->cleared);
        clearer->cleared = buffer;
        clearer->working = FALSE;
        g_cond_broadcast(&clearer->changed);
    }
    g_mutex_unlock(&clearer->lock);
    return NULL;
}

VorbelClearer *vorbel_clearer_new(void)
{
    VorbelClearer *clearer = g_new0(VorbelClearer, 1);
    g_mutex_init(&clearer->lock);
    g_cond_init(&clearer->changed);
    clearer->thread = g_thread_new("vorbel-clear", run_clearer, clearer);
    return clearer;
}

void vorbel_clearer_free(VorbelClearer *clearer)
{
    if (clearer == NULL)
        return;
    vorbel_clearer_drop(clearer);
    g_mutex_lock(&clearer->lock);
    clearer->quit = TRUE;
    g_cond_broadcast(&clearer->changed);
    g_mutex_unlock(&clearer->lock);
    g_thread_join(clearer->thread);
    g_cond_clear(&clearer->changed);
    g_mutex_clear(&clearer->lock);
    g_free(clearer);
}

void vorbel_clearer_request(VorbelClearer *clearer, VorbelFrameBuffers *buffers,
                            const GstVideoInfo *info)
{
    g_mutex_lock(&clearer->lock);
    if (clearer->buffers != buffers) {
        vorbel_frame_buffers_unref(clearer->buffers);
        clearer->buffers = vorbel_frame_buffers_ref(buffers);
    }
    clearer->info = *info;
    clearer->requested = TRUE;
    g_cond_broadcast(&clearer->changed);
    g_mutex_unlock(&clearer->lock);
}

// Waits until no request waits or runs; returns with the lock held.
static void wait_until_idle(VorbelClearer *clearer)
{
    g_mutex_lock(&clearer->lock);
    while (clearer->requested || clearer->working)
        g_cond_wait(&clearer->changed, &clearer->lock);
}

GstBuffer *vorbel_clearer_take(VorbelClearer *clearer)
{
    wait_until_idle(clearer);
    GstBuffer *buffer = clearer->cleared;
    clearer->cleared = NULL;
    g_mutex_unlock(&clearer->lock);
    return buffer;
}

void vorbel_clearer_drop(VorbelClearer *clearer)
{
    // A request blocked on a pool whose buffers are all in use ends as soon as it flushes.
    g_mutex_lock(&clearer->lock);
    VorbelFrameBuffers *buffers = clearer->buffers;
    const gboolean busy = clearer->requested || clearer->working;
    if (busy && buffers != NULL)
        vorbel_frame_buffers_set_flushing(buffers, TRUE);
    g_mutex_unlock(&clearer->lock);
    GstBuffer *buffer = vorbel_clearer_take(clearer);
    if (busy && buffers != NULL)
        vorbel_frame_buffers_set_flushing(buffers, FALSE);
    if (buffer != NULL)
        gst_buffer_unref(buffer);
    g_mutex_lock(&clearer->lock);
    g_clear_pointer(&clearer->buffers, vorbel_frame_buffers_unref);
    g_mutex_unlock(&clearer->lock);
}
