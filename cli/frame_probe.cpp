// cli/frame_probe.cpp - a buffer probe on the visualiser's source pad that counts its frames.
// It runs on the streaming thread and writes only the atomics of the FrameCount it was given;
// the run loop reads them from the main loop.
#include "cli/frame_probe.h"

namespace vorbel::cli {

namespace {

GstPadProbeReturn on_frame(GstPad *, GstPadProbeInfo *info, gpointer user_data)
{
    FrameCount *count = static_cast<FrameCount *>(user_data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
        int64_t unset = TIME_NONE;
        count->first_pts.compare_exchange_strong(unset, pts);
        const int64_t duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
        count->end_pts.store(pts + duration);
    }
    count->frames.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

} // namespace

void count_frames(GstElement *vis, FrameCount *count)
{
    GstPad *pad = gst_element_get_static_pad(vis, "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_frame, count, nullptr);
    gst_object_unref(pad);
}

} // namespace vorbel::cli
