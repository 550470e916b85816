// cli/render_pipeline.cpp - builds vorbel render's pipeline. The audio is split by a tee: one
// branch feeds vorbelvis and the video encoder (or, for large frames, several branches each with
// its own vorbelvis and encoder, see segment_encoders.h), the other the audio encoder (unless
// --no-audio); both meet in the muxer chosen by the output's extension. A %d pattern gives one
// PNG file per frame instead, without sound.
#include "cli/render_pipeline.h"

#include "cli/audio_rates.h"
#include "cli/encoder_settings.h"
#include "cli/gst_setup.h"
#include "cli/render_plan.h"
#include "cli/segment_encoders.h"
#include "cli/visualiser.h"

#include <algorithm>
#include <string>

namespace vorbel::cli {

namespace {

// Returns a converter with a thread a core.
GstElement *make_converter()
{
    GstElement *convert = make_element("videoconvert");
    if (convert)
        g_object_set(convert, "n-threads", 0u, nullptr);
    return convert;
}

// Returns fixed caps for the audio encoder's input (see ENCODED_AUDIO_RATE).
GstElement *make_audio_format()
{
    GstElement *filter = make_element("capsfilter");
    if (!filter)
        return nullptr;
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, ENCODED_AUDIO_RATE,
                                        "channels", G_TYPE_INT, ENCODED_AUDIO_CHANNELS, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

// Returns how much audio a queue after the audio tee must hold: that of every frame between the
// tee and the muxer, of the one being drawn and one more, and AUDIO_QUEUE_NANOSECONDS at least.
guint64 audio_hold_of(const Options &options, const EncoderLoad &load)
{
    const guint64 held =
        gst_util_uint64_scale(static_cast<guint64>(load.held_frames + 2), GST_SECOND, options.fps);
    return std::max(AUDIO_QUEUE_NANOSECONDS, held);
}

// Returns the audio queue after the tee: it must hold the audio of every frame that sits
// between the visualiser and the muxer, and of the one being drawn, or the muxer waits for
// video that the visualiser cannot draw for want of audio.
GstElement *make_audio_queue(const Options &options, const EncoderLoad &load)
{
    GstElement *queue = make_element("queue");
    if (queue)
        g_object_set(queue, "max-size-time", audio_hold_of(options, load), "max-size-buffers", 0u,
                     "max-size-bytes", 0u, nullptr);
    return queue;
}

// Returns a filter that asks x264 for High profile at the level the size needs (see
// make_h264_caps); other H.264 encoders choose their own, and get a filter that passes anything.
GstElement *make_h264_profile(const char *factory, const Options &options)
{
    GstElement *filter = make_element("capsfilter");
    if (!filter || std::string(factory) != "x264enc")
        return filter;
    GstCaps *caps = make_h264_caps(options);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

// Adds a queue of queued frames after frames; returns the queue, or nullptr after an error
// line. The queue lets the drawing of one frame overlap the encoding of another.
GstElement *add_encoder_input(GstBin *bin, GstElement *frames, int queued)
{
    GstElement *queue = make_frame_queue(queued);
    return add_chain(bin, {frames, queue}) ? queue : nullptr;
}

// Adds a drawing branch's own visualiser after the audio tee, pushing only the branch's
// segments, as 4:2:0; returns the queue of its frames or nullptr after an error line. Branch
// 0's visualiser is the one named "vis".
GstElement *add_drawing_branch(GstBin *bin, GstElement *audio, const Options &options,
                               const EncoderLoad &load, int branch)
{
    const std::string name = branch == 0 ? "vis" : "vis" + std::to_string(branch);
    GstElement *first = nullptr, *last = nullptr;
    if (!add_named_visualiser(bin, options, name.c_str(), ENCODER_FORMAT, &first, &last) ||
        !add_chain(bin, {audio, first}))
        return nullptr;
    // The queue before the visualiser holds the audio the tee may be ahead of it.
    g_object_set(first, "max-size-time", audio_hold_of(options, load), nullptr);
    GstElement *vis = gst_bin_get_by_name(bin, name.c_str());
    g_object_set(vis, "segment-frames", static_cast<guint>(load.segment_frames), "segment-count",
                 static_cast<guint>(load.branches), "segment-index", static_cast<guint>(branch),
                 nullptr);
    gst_object_unref(vis);
    return add_encoder_input(bin, last, CONVERTED_QUEUE_FRAMES);
}

// Builds the video from audio (the source or the tee) to the encoded stream: one visualiser and
// one encoder, or load.branches drawing branches. Returns the element giving the encoded
// stream, with *counted the element whose src pad shows each frame once; nullptr after an
// error line.
GstElement *add_video(GstBin *bin, GstElement *audio, const char *factory, const Options &options,
                      const EncoderLoad &load, GstElement **counted)
{
    const auto make_encoder = [&]() { return make_video_encoder(factory, options, load); };
    if (load.branches > 1) {
        const SegmentPlan plan{load.branches, load.segment_frames, options.fps};
        const BranchFrames drawn = [&](int branch) {
            return add_drawing_branch(bin, audio, options, load, branch);
        };
        *counted = add_segment_encoders(bin, plan, drawn, make_encoder);
        return *counted;
    }
    GstElement *first = nullptr, *last = nullptr;
    if (!add_named_visualiser(bin, options, "vis", ENCODER_FORMAT, &first, &last) ||
        !add_chain(bin, {audio, first}))
        return nullptr;
    *counted = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(*counted);
    GstElement *converted = add_encoder_input(bin, last, SINGLE_QUEUE_FRAMES);
    if (!converted)
        return nullptr;
    GstElement *encoder = make_encoder();
    return add_chain(bin, {converted, encoder}) ? encoder : nullptr;
}

// Builds visualiser, converter, PNG encoder and the file sink after the source.
bool build_png_pipeline(GstBin *bin, const Options &options, const OutputFile &output,
                        RenderParts *parts)
{
    GstElement *first = nullptr, *last = nullptr;
    if (!add_visualiser(bin, options, &first, &last))
        return false;
    if (!gst_element_link(parts->source, first))
        return report("vorbelvis", "does not accept the audio");
    parts->counted = gst_bin_get_by_name(bin, "vis");
    gst_object_unref(parts->counted);
    GstElement *sink = make_element("multifilesink", "output");
    if (sink)
        g_object_set(sink, "location", output.location.c_str(), nullptr);
    parts->sink = sink;
    return add_chain(bin, {last, make_converter(), make_frame_queue(SINGLE_QUEUE_FRAMES),
                           make_element("pngenc"), sink});
}

} // namespace

// Builds source, tee, visualisers, encoders and muxer into pipeline; false after an error line.
bool build_render_pipeline(GstElement *pipeline, const Options &options, const Input &input,
                           const OutputFile &output, int64_t length, RenderParts *parts)
{
    GstBin *bin = GST_BIN(pipeline);
    parts->source = make_audio_source(input, options.start, options.duration);
    if (!parts->source)
        return false;
    gst_bin_add(bin, parts->source);
    if (output.kind == OutputKind::PNG_SEQUENCE)
        return build_png_pipeline(bin, options, output, parts);
    const Recipe *recipe = find_recipe(output.kind);
    const char *video = pick_factory(recipe->video, output.path, "video");
    const char *audio = options.no_audio ? "" : pick_factory(recipe->audio, output.path, "audio");
    if (!video || !audio)
        return false;
    const EncoderLoad load = plan_encoder_load(video, options, length, this_machine());
    GstElement *muxer = make_muxer(*recipe);
    GstElement *sink = make_element("filesink", "output");
    if (sink)
        g_object_set(sink, "location", output.location.c_str(), nullptr);
    parts->sink = sink;
    if (!add_chain(bin, {muxer, sink}))
        return false;
    // Sound and several visualisers take the audio from one tee.
    GstElement *tee = nullptr;
    if (!options.no_audio || load.branches > 1) {
        tee = make_element("tee");
        if (!add_chain(bin, {parts->source, tee}))
            return false;
    }
    GstElement *encoded =
        add_video(bin, tee ? tee : parts->source, video, options, load, &parts->counted);
    if (!encoded)
        return false;
    // H.264 encoders differ in stream format; h264parse gives the muxer the one it takes.
    const bool video_linked = output.kind == OutputKind::MP4
                                  ? add_chain(bin, {encoded, make_h264_profile(video, options),
                                                    make_element("h264parse"), muxer})
                                  : add_chain(bin, {encoded, muxer});
    if (!video_linked || options.no_audio)
        return video_linked;
    return add_chain(bin, {tee, make_audio_queue(options, load), make_element("audioconvert"),
                           make_element("audioresample"), make_audio_format(),
                           make_audio_encoder(audio), muxer});
}

} // namespace vorbel::cli
