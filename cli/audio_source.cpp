// cli/audio_source.cpp - builds the audio source bin of a pipeline.
// A file or URI goes through uridecodebin (any format GStreamer can decode), with picture
// decoders skipped so that a video track is never decoded, then audioconvert, which long
// buffers leave in short parts, and audioresample, which raises a rate below LOWEST_AUDIO_RATE.
// The demo tune is pushed through appsrc from demo_tune.cpp in chunks as the pipeline asks.
#include "cli/audio_source.h"

#include "cli/audio_rates.h"
#include "cli/demo_tune.h"
#include "cli/error_report.h"
#include "cli/gst_setup.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr int64_t DEMO_CHUNK_SAMPLES = 1024;    // about 23 ms a buffer
constexpr const char *TRIM_KEY = "vorbel-trim"; // the converter's Trim, see trim_audio
constexpr guint64 SPLIT_PARTS = 10;             // a second's parts at most, see split_long_buffer

// What the demo's appsrc has still to push; owned by the appsrc (freed with it).
struct DemoFeed {
    int64_t first; // the sample index pushed with timestamp 0
    int64_t next;  // the next sample index to push
    int64_t end;   // one past the last sample index to push
};

// Pushes the next chunk of the demo tune, or ends the stream after the last one.
void feed_demo(GstAppSrc *appsrc, guint, gpointer user_data)
{
    DemoFeed *feed = static_cast<DemoFeed *>(user_data);
    if (feed->next >= feed->end) {
        gst_app_src_end_of_stream(appsrc);
        return;
    }
    const int64_t count = std::min(DEMO_CHUNK_SAMPLES, feed->end - feed->next);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, count * DEMO_CHANNELS * 2, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    synthesize_demo(feed->next, reinterpret_cast<int16_t *>(map.data), count);
    gst_buffer_unmap(buffer, &map);
    // Timestamps come from sample counts so that rounding never accumulates.
    const int64_t offset = feed->next - feed->first;
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(offset, GST_SECOND, DEMO_RATE);
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(offset + count, GST_SECOND, DEMO_RATE) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = offset;
    feed->next += count;
    gst_app_src_push_buffer(appsrc, buffer);
}

GstElement *make_demo_source(int64_t start, int64_t duration)
{
    GstElement *appsrc = make_element("appsrc", "demo");
    if (!appsrc)
        return nullptr;
    DemoFeed *feed = g_new0(DemoFeed, 1);
    feed->first = start == TIME_NONE ? 0 : gst_util_uint64_scale(start, DEMO_RATE, GST_SECOND);
    feed->next = feed->first;
    feed->end = DEMO_SAMPLES;
    if (duration != TIME_NONE)
        feed->end = std::min<int64_t>(
            DEMO_SAMPLES, feed->first + gst_util_uint64_scale(duration, DEMO_RATE, GST_SECOND));
    g_object_set_data_full(G_OBJECT(appsrc), "vorbel-demo-feed", feed, g_free);

    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, DEMO_RATE,
                                        "channels", G_TYPE_INT, DEMO_CHANNELS, "channel-mask",
                                        GST_TYPE_BITMASK, static_cast<guint64>(0x3), nullptr);
    // The part's length answers duration queries, as a file's does: play shows it.
    const int64_t length = std::max<int64_t>(0, feed->end - feed->first);
    g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes",
                 static_cast<guint64>(64 * 1024), "duration",
                 gst_util_uint64_scale(static_cast<guint64>(length), GST_SECOND, DEMO_RATE),
                 nullptr);
    gst_caps_unref(caps);
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = feed_demo;
    gst_app_src_set_callbacks(GST_APP_SRC(appsrc), &callbacks, feed, nullptr);

    GstElement *bin = gst_bin_new("source");
    gst_bin_add(GST_BIN(bin), appsrc);
    GstPad *pad = gst_element_get_static_pad(appsrc, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    return bin;
}

// Reads the audio format that pad carries now; false before its caps are set.
bool current_audio_info(GstPad *pad, GstAudioInfo *audio)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    const bool known = caps && gst_audio_info_from_caps(audio, caps);
    if (caps)
        gst_caps_unref(caps);
    return known;
}

// The part of a decoded file that is passed on; owned by the probe.
struct Trim {
    int64_t start; // nanoseconds into the file
    int64_t stop;  // TIME_NONE: to the end
    bool ended;    // EOS has gone downstream; everything after it is dropped
};

// Drops audio before the trim, ends the stream after it, clips the buffers on its edges and
// moves timestamps so that the trim starts at 0.
GstPadProbeReturn trim_buffer(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    Trim *trim = static_cast<Trim *>(user_data);
    if (trim->ended)
        return GST_PAD_PROBE_DROP;
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    if (trim->stop != TIME_NONE && pts >= trim->stop) {
        // The stream ends here for everything downstream, while the decoder is told nothing:
        // some decoders take any flow return but OK as an error, so its later buffers are
        // dropped as if taken. The EOS goes into the peer, not out of this pad, which would
        // then answer every later push with EOS itself. The pipeline stops at the EOS and the
        // decoder with it.
        trim->ended = true;
        GstPad *peer = gst_pad_get_peer(pad);
        if (peer) {
            gst_pad_send_event(peer, gst_event_new_eos());
            gst_object_unref(peer);
        }
        return GST_PAD_PROBE_DROP;
    }
    GstAudioInfo audio;
    const bool known = current_audio_info(pad, &audio);
    if (!known)
        return GST_PAD_PROBE_DROP;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = trim->start;
    segment.stop = trim->stop == TIME_NONE ? GST_CLOCK_TIME_NONE : trim->stop;
    // gst_audio_buffer_clip takes the probe's buffer and gives back the clipped one (or none).
    buffer = gst_audio_buffer_clip(buffer, &segment, audio.rate, audio.bpf);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (!buffer)
        return GST_PAD_PROBE_HANDLED;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) -= trim->start;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The last sample frame a file's converter gave at a rate below LOWEST_AUDIO_RATE, and where
// it ended; owned by the converter (freed with it).
struct LowRateTail {
    guint8 frame[64]; // one frame (a few channels of at most 8 bytes each)
    gint bpf = 0;     // bytes in frame; 0 while none was seen
    gint rate = 0;    // the converter's rate
    GstClockTime end = GST_CLOCK_TIME_NONE;
    GstClockTime stop = GST_CLOCK_TIME_NONE; // the end of the padded stream, see clip_low_rate_end
};

// Keeps the last frame of a buffer at a rate below LOWEST_AUDIO_RATE (see pad_low_rate_end).
void keep_low_rate_tail(LowRateTail *tail, GstBuffer *buffer, const GstAudioInfo &audio,
                        guint64 frames)
{
    if (audio.rate >= LOWEST_AUDIO_RATE || frames == 0 || audio.bpf > gint(sizeof tail->frame) ||
        !GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    gst_buffer_extract(buffer, (frames - 1) * audio.bpf, tail->frame, audio.bpf);
    tail->bpf = audio.bpf;
    tail->rate = audio.rate;
    tail->end = GST_BUFFER_PTS(buffer) + gst_util_uint64_scale(frames, GST_SECOND, audio.rate);
}

// Passes a buffer longer than a tenth of a second (1 / SPLIT_PARTS) on in parts of that length
// (one sample at least), pushed in order from the probe itself. A decoder's buffers are
// counted in bytes, whatever their length in time: wavparse gives a 1 Hz WAV file in buffers of
// 2048 s, which the resamplers after the converter (to LOWEST_AUDIO_RATE, then render's to
// ENCODED_AUDIO_RATE) turned into 90 million samples at once, and vorbisenc crashes on a
// buffer of more than about two million. The parts keep every element after the source to
// short buffers, whatever the input's rate.
GstPadProbeReturn split_long_buffer(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstAudioInfo audio;
    const bool known = current_audio_info(pad, &audio);
    if (!known || audio.bpf <= 0 || audio.rate <= 0)
        return GST_PAD_PROBE_OK;
    const guint64 frames = gst_buffer_get_size(buffer) / static_cast<guint64>(audio.bpf);
    keep_low_rate_tail(static_cast<LowRateTail *>(user_data), buffer, audio, frames);
    const guint64 most = std::max<guint64>(1, static_cast<guint64>(audio.rate) / SPLIT_PARTS);
    if (frames <= most)
        return GST_PAD_PROBE_OK;
    GstFlowReturn flow = GST_FLOW_OK;
    for (guint64 first = 0; first < frames && flow == GST_FLOW_OK; first += most) {
        const guint64 count = std::min(most, frames - first);
        GstBuffer *part =
            gst_buffer_copy_region(buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_ALL),
                                   first * audio.bpf, count * audio.bpf);
        // Timestamps from sample counts, as the demo's: rounding never accumulates.
        if (GST_BUFFER_PTS_IS_VALID(buffer)) {
            const GstClockTime start = GST_BUFFER_PTS(buffer);
            GST_BUFFER_PTS(part) = start + gst_util_uint64_scale(first, GST_SECOND, audio.rate);
            GST_BUFFER_DURATION(part) =
                start + gst_util_uint64_scale(first + count, GST_SECOND, audio.rate) -
                GST_BUFFER_PTS(part);
        }
        GST_BUFFER_DTS(part) = GST_CLOCK_TIME_NONE;
        if (GST_BUFFER_OFFSET_IS_VALID(buffer)) {
            GST_BUFFER_OFFSET(part) = GST_BUFFER_OFFSET(buffer) + first;
            GST_BUFFER_OFFSET_END(part) = GST_BUFFER_OFFSET(part) + count;
        }
        if (first > 0)
            GST_BUFFER_FLAG_UNSET(part, GST_BUFFER_FLAG_DISCONT);
        flow = gst_pad_push(pad, part); // a part is short: this probe passes it
    }
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = flow;
    return GST_PAD_PROBE_HANDLED;
}

// Gives the resampler one more frame, a copy of the last, at the end of a stream below
// LOWEST_AUDIO_RATE. Upsampling, audioresample gives sound up to its last input sample and
// not for the time that sample stands for: at 1 Hz the last second of the file would be lost,
// and a still in it refused as past the end. With the copy the sound lasts as long as the file
// and one output sample more, which clip_low_rate_end takes off.
GstPadProbeReturn pad_low_rate_end(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    LowRateTail *tail = static_cast<LowRateTail *>(user_data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        tail->bpf = 0;
        tail->stop = GST_CLOCK_TIME_NONE;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_EOS || tail->bpf == 0)
        return GST_PAD_PROBE_OK;
    tail->stop = tail->end;
    GstBuffer *copy = gst_buffer_new_allocate(nullptr, tail->bpf, nullptr);
    gst_buffer_fill(copy, 0, tail->frame, tail->bpf);
    GST_BUFFER_PTS(copy) = tail->end;
    GST_BUFFER_DURATION(copy) = gst_util_uint64_scale(1, GST_SECOND, tail->rate);
    tail->bpf = 0;
    // The resampler's stream lock is held for the EOS, which reaches it only after this probe.
    gst_pad_chain(pad, copy);
    return GST_PAD_PROBE_OK;
}

// Ends the resampled sound where the file's sound ends (see pad_low_rate_end).
GstPadProbeReturn clip_low_rate_end(GstPad *pad, GstPadProbeInfo *info, gpointer user_data)
{
    const LowRateTail *tail = static_cast<const LowRateTail *>(user_data);
    if (tail->stop == GST_CLOCK_TIME_NONE)
        return GST_PAD_PROBE_OK;
    GstAudioInfo audio;
    const bool known = current_audio_info(pad, &audio);
    if (!known)
        return GST_PAD_PROBE_OK;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.stop = tail->stop;
    // gst_audio_buffer_clip takes the probe's buffer and gives back the clipped one (or none).
    GstBuffer *clipped =
        gst_audio_buffer_clip(GST_PAD_PROBE_INFO_BUFFER(info), &segment, audio.rate, audio.bpf);
    GST_PAD_PROBE_INFO_DATA(info) = clipped;
    return clipped ? GST_PAD_PROBE_OK : GST_PAD_PROBE_HANDLED;
}

// Links the first decoded audio pad of uridecodebin to the converter; others stay unlinked.
void link_decoded_pad(GstElement *, GstPad *pad, gpointer user_data)
{
    GstElement *convert = static_cast<GstElement *>(user_data);
    GstPad *sink = gst_element_get_static_pad(convert, "sink");
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const Trim *trim = static_cast<const Trim *>(g_object_get_data(G_OBJECT(convert), TRIM_KEY));
    if (!gst_pad_is_linked(sink) && gst_structure_has_name(structure, "audio/x-raw") &&
        gst_pad_link(pad, sink) == GST_PAD_LINK_OK && trim) {
        // The trim works on the decoder's own pad: see trim_buffer.
        Trim *own = g_new(Trim, 1);
        *own = *trim;
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, trim_buffer, own, g_free);
    }
    gst_caps_unref(caps);
    gst_object_unref(sink);
}

// Reports an input that has streams but no audio among them, once all of them are known.
void check_audio_found(GstElement *decodebin, gpointer user_data)
{
    GstElement *convert = static_cast<GstElement *>(user_data);
    GstPad *sink = gst_element_get_static_pad(convert, "sink");
    if (!gst_pad_is_linked(sink)) {
        GError *error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
                                            "no audio stream in the input");
        gst_element_post_message(decodebin,
                                 gst_message_new_error(GST_OBJECT(decodebin), error, nullptr));
        g_error_free(error);
    }
    gst_object_unref(sink);
}

// Keeps the part of the file to pass on beside the converter, for link_decoded_pad.
void trim_audio(GstElement *convert, int64_t start, int64_t duration)
{
    if (start == TIME_NONE && duration == TIME_NONE)
        return;
    Trim *trim = g_new0(Trim, 1);
    trim->start = start == TIME_NONE ? 0 : start;
    trim->stop = duration == TIME_NONE ? TIME_NONE : trim->start + duration;
    g_object_set_data_full(G_OBJECT(convert), TRIM_KEY, trim, g_free);
}

// uridecodebin's answers to autoplug-select (GstAutoplugSelectResult, which has no public
// header): try the factory, or expose the stream undecoded.
constexpr gint AUTOPLUG_TRY = 0;
constexpr gint AUTOPLUG_EXPOSE = 1;

// Keeps video and picture streams undecoded: only the sound is used, and decoding a film's
// pictures would cost more than the whole visualisation.
gint skip_picture_decoders(GstElement *, GstPad *, GstCaps *, GstElementFactory *factory, gpointer)
{
    const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    const bool decoder = klass && std::strstr(klass, "Decoder");
    const bool picture = klass && (std::strstr(klass, "Video") || std::strstr(klass, "Image"));
    return decoder && picture ? AUTOPLUG_EXPOSE : AUTOPLUG_TRY;
}

GstElement *make_uri_source(const std::string &uri, int64_t start, int64_t duration)
{
    GstElement *decode = make_element("uridecodebin", "decode");
    GstElement *convert = make_element("audioconvert", nullptr);
    GstElement *resample = make_element("audioresample", nullptr);
    GstElement *filter = make_element("capsfilter", nullptr);
    if (!decode || !convert || !resample || !filter) {
        drop_elements({decode, convert, resample, filter});
        return nullptr;
    }
    g_object_set(decode, "uri", uri.c_str(), nullptr);
    g_signal_connect(decode, "autoplug-select", G_CALLBACK(skip_picture_decoders), nullptr);
    GstCaps *caps = make_audio_caps();
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_signal_connect(decode, "pad-added", G_CALLBACK(link_decoded_pad), convert);
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(check_audio_found), convert);

    GstElement *bin = gst_bin_new("source");
    gst_bin_add_many(GST_BIN(bin), decode, convert, resample, filter, nullptr);
    gst_element_link_many(convert, resample, filter, nullptr);
    LowRateTail *tail = new LowRateTail;
    g_object_set_data_full(G_OBJECT(convert), "vorbel-low-rate-tail", tail,
                           [](gpointer data) { delete static_cast<LowRateTail *>(data); });
    GstPad *converted = gst_element_get_static_pad(convert, "src");
    gst_pad_add_probe(converted, GST_PAD_PROBE_TYPE_BUFFER, split_long_buffer, tail, nullptr);
    gst_object_unref(converted);
    GstPad *resampled = gst_element_get_static_pad(resample, "sink");
    gst_pad_add_probe(resampled, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, pad_low_rate_end, tail,
                      nullptr);
    gst_object_unref(resampled);
    resampled = gst_element_get_static_pad(resample, "src");
    gst_pad_add_probe(resampled, GST_PAD_PROBE_TYPE_BUFFER, clip_low_rate_end, tail, nullptr);
    gst_object_unref(resampled);
    GstPad *pad = gst_element_get_static_pad(filter, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    trim_audio(convert, start, duration);
    return bin;
}

// Names what a path holds when it is not a regular file; nullptr for a regular file. A named
// pipe, a socket or a device is refused: opening one may wait for a writer forever, and none of
// them holds a file with a beginning and an end (/dev/zero never ends, /dev/null is nothing).
const char *non_regular_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return S_ISREG(mode) ? nullptr : "no regular file";
}

// Checks that a local file is a regular file that can be opened for reading; prints the reason
// when not. The open never blocks, whatever appears at the path in the meantime.
bool check_readable_file(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return report(path, std::strerror(errno));
    if (const char *kind = non_regular_kind(info.st_mode))
        return report(path, std::string("is ") + kind + ", not an audio file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return report(path, std::strerror(errno));
    close(fd);
    if (info.st_size == 0)
        return report(path, "is empty");
    return true;
}

} // namespace

GstCaps *make_audio_caps()
{
    GstCaps *caps = gst_caps_from_string(
        "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, channels=(int)[1,2]");
    gst_caps_set_simple(caps, "rate", GST_TYPE_INT_RANGE, LOWEST_AUDIO_RATE, G_MAXINT, nullptr);
    return caps;
}

int resolve_input(const Options &options, Input *input)
{
    if (options.inputs.size() > 1)
        return fail(EXIT_USAGE, options.inputs[1], "one input at most (see vorbel --help)");
    if (options.inputs.empty()) {
        *input = Input{true, "", "demo"};
        return 0;
    }
    if (options.demo)
        return fail(EXIT_USAGE, "--demo", "cannot be combined with an input file");
    const std::string &arg = options.inputs[0];
    if (arg.empty())
        return fail(EXIT_USAGE, "\"\"", "an empty name is no input (give a file or a URI)");
    input->demo = false;
    input->label = arg;
    if (gst_uri_is_valid(arg.c_str()) && arg.find("://") != std::string::npos) {
        input->uri = arg;
        return 0;
    }
    if (!check_readable_file(arg))
        return EXIT_FAILED;
    GError *error = nullptr;
    gchar *uri = gst_filename_to_uri(arg.c_str(), &error);
    if (!uri) {
        const int code = fail(EXIT_FAILED, arg, error_text(error));
        g_clear_error(&error);
        return code;
    }
    input->uri = uri;
    g_free(uri);
    return 0;
}

GstElement *make_audio_source(const Input &input, int64_t start, int64_t duration)
{
    return input.demo ? make_demo_source(start, duration)
                      : make_uri_source(input.uri, start, duration);
}

} // namespace vorbel::cli
