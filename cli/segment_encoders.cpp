// cli/segment_encoders.cpp - gives each parallel encoder its own segments of the frames and
// joins what they encode in frame order.
// Each branch gets its frames from a maker (in vorbel render a visualiser of the branch's own
// that pushes only its segments); a probe on the sink pad of what the maker returns keeps only
// the frames of the branch's own segments, whatever it is given, and asks the encoder for a
// key frame at the start of each. On the way out a probe on each branch's encoded queue holds a
// frame until all frames before it have been pushed on, and an idle probe on the same pad
// passes the turn on once that push has returned, so the funnel sees exactly one frame at a
// time, in order. The turn lives in SegmentJoin, owned by the funnel.
#include "cli/segment_encoders.h"

#include "cli/gst_setup.h"
#include "cli/options.h"

#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vorbel::cli {

namespace {

// How long a held frame waits before it looks again whether the pipeline is shutting down.
constexpr gint64 TURN_POLL_MICROSECONDS = 50000;

// The turn of the frames leaving the encoders; shared by all branches.
struct SegmentJoin {
    SegmentPlan plan;
    GMutex lock;
    GCond turn;
    int64_t next_frame = 0; // the frame that may leave next

    explicit SegmentJoin(const SegmentPlan &segment_plan) : plan(segment_plan)
    {
        g_mutex_init(&lock);
        g_cond_init(&turn);
    }
    ~SegmentJoin()
    {
        g_cond_clear(&turn);
        g_mutex_clear(&lock);
    }
};

// One branch as its probes see it.
struct Branch {
    SegmentJoin *join;
    int index;
    int64_t held_frame = -1; // the frame this branch is pushing on with the turn, else -1
};

// Returns the running time of a buffer on pad, or GST_CLOCK_TIME_NONE when the buffer has no
// timestamp or the pad no time segment. Encoders move their timestamps into segments of their own
// (x264 starts its first frame at 1000 hours, to leave room for decoding times before it), each
// branch's differently.
guint64 running_time_of(GstPad *pad, GstBuffer *buffer)
{
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_CLOCK_TIME_NONE;
    GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const guint64 running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    return running;
}

int64_t frame_at(const SegmentPlan &plan, guint64 running_time)
{
    return static_cast<int64_t>(gst_util_uint64_scale_round(running_time, plan.fps, GST_SECOND));
}

// Keeps the frames of this branch's segments; the first of each must be a key frame.
GstPadProbeReturn select_segment_frames(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    const Branch *branch = static_cast<const Branch *>(user_data);
    const SegmentPlan &plan = branch->join->plan;
    const guint64 running = running_time_of(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    if (running == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_DROP;
    const int64_t frame = frame_at(plan, running);
    const int64_t segment = frame / plan.frames;
    if (segment % plan.branches != branch->index)
        return GST_PAD_PROBE_DROP;
    if (frame % plan.frames == 0 && frame > 0)
        gst_pad_send_event(pad, gst_video_event_new_downstream_force_key_unit(
                                    GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                    TRUE, static_cast<guint>(segment)));
    return GST_PAD_PROBE_OK;
}

// Holds an encoded frame until every frame before it has been pushed on.
GstPadProbeReturn wait_for_turn(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    Branch *branch = static_cast<Branch *>(user_data);
    SegmentJoin *join = branch->join;
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const guint64 running = running_time_of(pad, buffer);
    if (running == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_OK;
    const int64_t frame = frame_at(join->plan, running);
    g_mutex_lock(&join->lock);
    while (join->next_frame < frame && !GST_PAD_IS_FLUSHING(pad)) {
        const gint64 until = g_get_monotonic_time() + TURN_POLL_MICROSECONDS;
        g_cond_wait_until(&join->turn, &join->lock, until);
    }
    branch->held_frame = frame;
    g_mutex_unlock(&join->lock);
    // The joined stream is timed by running time (see restart_segment). The encoders reorder
    // no frames, so a frame decodes at its presentation time; each encoder's own decoding
    // times start from its own first frame and would overlap at the joins.
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = running;
    GST_BUFFER_DTS(buffer) = running;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Replaces the segment leaving the funnel (the first branch's) with one that starts at 0, the
// timeline wait_for_turn puts every frame on.
GstPadProbeReturn restart_segment(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    GstEvent *restarted = gst_event_new_segment(&segment);
    gst_event_set_seqnum(restarted, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = restarted;
    return GST_PAD_PROBE_OK;
}

// Passes the turn on once the frame that held it has been pushed through the funnel.
GstPadProbeReturn pass_turn(GstPad *, GstPadProbeInfo *, gpointer user_data)
{
    Branch *branch = static_cast<Branch *>(user_data);
    SegmentJoin *join = branch->join;
    g_mutex_lock(&join->lock);
    if (branch->held_frame >= 0) {
        join->next_frame = branch->held_frame + 1;
        branch->held_frame = -1;
        g_cond_broadcast(&join->turn);
    }
    g_mutex_unlock(&join->lock);
    return GST_PAD_PROBE_OK;
}

void add_probe(GstElement *element, const char *pad_name, GstPadProbeType type,
               GstPadProbeCallback callback, Branch *branch)
{
    GstPad *pad = gst_element_get_static_pad(element, pad_name);
    gst_pad_add_probe(pad, type, callback, branch, nullptr);
    gst_object_unref(pad);
}

// Builds one branch: its frames ! encoder ! queue ! funnel, with its probes. The segment filter
// sits on the sink pad of the element giving the frames, so that element holds only this
// branch's segments; the encoded queue lets the encoder go on with its next segment while the
// last one waits for its turn to leave.
bool add_branch(GstBin *bin, GstElement *funnel, const BranchFrames &add_frames,
                GstElement *encoder, Branch *branch)
{
    GstElement *frames = add_frames(branch->index);
    if (!frames) {
        drop_elements({encoder});
        return false;
    }
    GstElement *encoded = make_frame_queue(ENCODED_SEGMENTS_HELD * branch->join->plan.frames);
    if (!add_chain(bin, {frames, encoder, encoded, funnel}))
        return false;
    add_probe(frames, "sink", GST_PAD_PROBE_TYPE_BUFFER, select_segment_frames, branch);
    add_probe(encoded, "src", GST_PAD_PROBE_TYPE_BUFFER, wait_for_turn, branch);
    add_probe(encoded, "src", GST_PAD_PROBE_TYPE_IDLE, pass_turn, branch);
    return true;
}

// Frees the join and its branches with the funnel that owns them.
struct JoinOwner {
    std::unique_ptr<SegmentJoin> join;
    std::vector<std::unique_ptr<Branch>> branches;
};

void free_join_owner(gpointer data)
{
    delete static_cast<JoinOwner *>(data);
}

} // namespace

int balanced_segment_frames(int most, int branches, int64_t length, int fps)
{
    if (length <= 0 || most < 1 || branches < 1 || fps < 1)
        return std::max(1, most);
    const int64_t frames = static_cast<int64_t>(gst_util_uint64_scale_ceil(
        static_cast<guint64>(length), static_cast<guint64>(fps), GST_SECOND));
    const int64_t round = static_cast<int64_t>(most) * branches;
    const int64_t segments = std::max<int64_t>(1, (frames + round - 1) / round) * branches;
    const int64_t shortest = (most + 1) / 2; // key frames at most twice as often
    return static_cast<int>(std::max(shortest, (frames + segments - 1) / segments));
}

GstElement *add_segment_encoders(GstBin *bin, const SegmentPlan &plan,
                                 const BranchFrames &add_frames,
                                 const std::function<GstElement *()> &make_encoder)
{
    GstElement *funnel = make_element("funnel");
    if (!funnel)
        return nullptr;
    // Every branch gives the same caps; resending them at each change of branch is noise.
    g_object_set(funnel, "forward-sticky-events", FALSE, nullptr);
    auto *owner = new JoinOwner;
    owner->join = std::make_unique<SegmentJoin>(plan);
    g_object_set_data_full(G_OBJECT(funnel), "vorbel-segment-join", owner, free_join_owner);
    gst_bin_add(bin, funnel);
    GstPad *out = gst_element_get_static_pad(funnel, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, restart_segment, nullptr, nullptr);
    gst_object_unref(out);
    for (int index = 0; index < plan.branches; ++index) {
        owner->branches.push_back(std::make_unique<Branch>(Branch{owner->join.get(), index}));
        if (!add_branch(bin, funnel, add_frames, make_encoder(), owner->branches.back().get()))
            return nullptr;
    }
    return funnel;
}

} // namespace vorbel::cli
