/* host/gstvorbel.cpp - the vorbelvis element: one vorbel frame per video frame of audio.
 *
 * Owns the per-stream state of one instance (adapter, sample history, frame clock, frame buffers,
 * QoS) and its own copy of the module, reached only through core/module_loader.h; the audio record
 * comes from core/audio_analysis.h over core/analysis_window.h, and each frame is drawn by
 * host/frame_drawing.h. Registered by host/plugin.cpp.
 */

/**
 * SECTION:element-vorbelvis
 * @title: vorbelvis
 * @see_also: goom, wavescope, playbin
 *
 * vorbelvis draws the vorbel visualisation, a tube of glowing spots that follows the
 * waveform and loudness of the two audio channels, from audio of one or two channels at any
 * rate, as 16-bit integers (S16) or 32-bit floats (F32, 1.0 = full scale), so that float
 * decoders and audiotestsrc need no audioconvert in front; float samples beyond full scale
 * clip in the waveform. Every output frame is drawn exactly once, from the newest 512 samples
 * at the frame's end, at 44.1 kHz (audio at other rates is resampled for the analysis, so the
 * same music looks the same from any file): frame n has the timestamp start + n / framerate
 * and lasts 1 / framerate, so N seconds of audio give N x framerate frames, and at end of
 * stream the last, partial frame is drawn once. Size and frame rate come from the downstream
 * caps (1280x720 at 60/1 when free). Frames are BGRx (xRGB on big-endian machines), or I420
 * when downstream takes only that, as an encoder does: the element then converts its frames
 * itself, in the caps' colour matrix and range, as videoconvert would.
 *
 * The element loads the module file vorbel.svp (#GstVorbel:module) when it goes to READY,
 * initialises it and reads its three switches from #GstVorbel:profile when it goes to PAUSED,
 * and writes them back when it returns to READY. Every instance loads a private copy of the
 * module file, so each has its own animation and its own switches, exactly as if it ran alone
 * in a process of its own, and instances draw at the same time on different threads.
 *
 * Frames that QoS reports as late are still drawn, so the animation keeps pace with the
 * music, but they are dropped instead of pushed.
 *
 * ## Example launch lines
 * |[
 * gst-launch-1.0 audiotestsrc wave=ticks ! vorbelvis ! videoconvert ! autovideosink
 * ]| Shows the visualisation of a test signal in a window.
 * |[
 * gst-launch-1.0 audiotestsrc wave=sine freq=440 ! audio/x-raw,format=F32LE ! vorbelvis \
 *     ! videoconvert ! autovideosink
 * ]| Shows a sine given as float samples, which the element takes as they come.
 * |[
 * gst-launch-1.0 filesrc location=song.flac ! decodebin ! audioconvert ! audioresample \
 *     ! tee name=t t. ! queue ! autoaudiosink \
 *     t. ! queue ! vorbelvis trails=160 ! videoconvert ! autovideosink
 * ]| Plays a file and shows the visualisation with trails.
 * |[
 * gst-launch-1.0 playbin uri=file:///path/to/song.flac flags=audio+vis vis-plugin=vorbelvis
 * ]| Uses the element as the visualisation of playbin.
 * |[
 * gst-launch-1.0 audiotestsrc num-buffers=100 ! vorbelvis \
 *     ! video/x-raw,width=640,height=360,framerate=30/1 ! videoconvert ! pngenc \
 *     ! multifilesink location=frame-%04d.png
 * ]| Renders frames of a given size and rate to PNG files.
 */
#include "host/gstvorbel.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <glib/gstdio.h>
#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/video/video.h>

#include "core/analysis_window.h"
#include "core/audio_analysis.h"
#include "core/default_video.h"
#include "core/module_loader.h"
#include "core/profile.h"
#include "host/frame_buffers.h"
#include "host/frame_clearer.h"
#include "host/frame_clock.h"
#include "host/frame_drawing.h"
#include "host/yuv_output.h"

using vorbel_core::AnalysisWindow;
using vorbel_core::AudioAnalysis;
using vorbel_core::VorbelModule;

GST_DEBUG_CATEGORY_STATIC(gst_vorbel_debug);
#define GST_CAT_DEFAULT gst_vorbel_debug

#define DEFAULT_TRAILS 0
#define DEFAULT_WIDTH vorbel_core::DEFAULT_VIDEO_WIDTH
#define DEFAULT_HEIGHT vorbel_core::DEFAULT_VIDEO_HEIGHT
#define DEFAULT_FPS_N vorbel_core::DEFAULT_VIDEO_FPS
#define DEFAULT_FPS_D 1
#define DEFAULT_SEGMENT_FRAMES 0 // every frame is pushed
#define DEFAULT_SEGMENT_COUNT 1
#define DEFAULT_SEGMENT_INDEX 0

enum {
    PROP_0,
    PROP_MODULE,
    PROP_PROFILE,
    PROP_TRAILS,
    PROP_FRAMES_RENDERED,
    PROP_FRAMES_DROPPED,
    PROP_SEGMENT_FRAMES,
    PROP_SEGMENT_COUNT,
    PROP_SEGMENT_INDEX,
};

#if G_BYTE_ORDER == G_BIG_ENDIAN
#define VORBEL_VIDEO_FORMAT "xRGB"
#else
#define VORBEL_VIDEO_FORMAT "BGRx"
#endif

// A native 0x00RRGGBB word is one pixel of this format on either byte order; I420 is the
// frame converted by the element itself, for encoders.
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { " VORBEL_VIDEO_FORMAT
                                            ", I420 }, width = (int) [ 1, 32767 ]"
                                            ", height = (int) [ 1, 32767 ]"
                                            ", framerate = (fraction) [ 1/2147483647, "
                                            "2147483647/1 ]"));

// Both sample formats are read natively. S16 is listed first, so a source that may give
// either gives 16-bit samples.
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(
                                S16) ", " GST_AUDIO_NE(F32) " }, layout = (string) interleaved"
                                                            ", rate = (int) [ 1, MAX ]"
                                                            ", channels = (int) [ 1, 2 ]"));

struct _GstVorbel {
    GstElement parent;
    GstPad *sinkpad;
    GstPad *srcpad;

    // Properties, under the object lock.
    gchar *module_path;           // file to dlopen
    gchar *profile;               // INI file of the module's switches
    guint trails;                 // 0: clear each frame; else keep trails/256 of the previous frame
    VorbelSegmentChoice segments; // which frames are pushed

    VorbelModule *module;    // this instance's own copy, loaded in READY and above
    AudioAnalysis *analysis; // FFT plan of the audio record

    // Negotiated formats.
    GstAudioInfo audio_info;
    gboolean have_audio;
    GstVideoInfo video_info;
    gboolean have_video;
    VorbelFrameBuffers *buffers; // where output frames come from, made with the caps
    VorbelClearer *clearer;      // clears the next frame's buffer while the module draws
    VorbelYuvOutput *yuv;        // the frame drawn and converted from, when the output is I420

    GstSegment segment;
    GstAdapter *adapter;       // audio not yet consumed by a frame
    VorbelFrameClock clock;    // frame times and the samples each frame takes
    AnalysisWindow *window;    // the newest 512 frames at 44.1 kHz, made with the caps
    GstBuffer *previous_frame; // the last frame drawn, faded into the next one with trails

    // QoS, under the object lock.
    gdouble proportion;
    GstClockTime earliest_time;
    guint64 frames_rendered;
    guint64 frames_dropped;
};

#define gst_vorbel_parent_class parent_class
G_DEFINE_TYPE(GstVorbel, gst_vorbel, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(vorbelvis, "vorbelvis", GST_RANK_NONE, GST_TYPE_VORBEL);

static void gst_vorbel_finalize(GObject *object);
static void gst_vorbel_set_property(GObject *object, guint prop_id, const GValue *value,
                                    GParamSpec *pspec);
static void gst_vorbel_get_property(GObject *object, guint prop_id, GValue *value,
                                    GParamSpec *pspec);
static GstStateChangeReturn gst_vorbel_change_state(GstElement *element, GstStateChange transition);
static void gst_vorbel_close(GstVorbel *self);
static GstFlowReturn gst_vorbel_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer);
static gboolean gst_vorbel_sink_event(GstPad *pad, GstObject *parent, GstEvent *event);
static gboolean gst_vorbel_src_event(GstPad *pad, GstObject *parent, GstEvent *event);
static gboolean gst_vorbel_src_query(GstPad *pad, GstObject *parent, GstQuery *query);

// Installs the element's properties, each with its range, default and when it may change.
static void gst_vorbel_install_properties(GObjectClass *gobject_class)
{
    g_object_class_install_property(
        gobject_class, PROP_MODULE,
        g_param_spec_string("module", "Module file",
                            "Path of the vorbel module file (vorbel.svp) to load; by default "
                            "the vorbel.svp beside this plugin file, else the installed one. "
                            "Read when the element goes from NULL to READY",
                            NULL, (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobject_class, PROP_PROFILE,
        g_param_spec_string(
            "profile", "Profile file",
            "INI file the module reads its switches (Blocky, Seasick, "
            "DynamicSize) from when the element starts and writes them back "
            "to when it stops; by default $XDG_CONFIG_HOME/vorbel/vorbel.ini, "
            "else ~/.config/vorbel/vorbel.ini. Its folder is created",
            NULL,
            (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        gobject_class, PROP_TRAILS,
        g_param_spec_uint("trails", "Trails",
                          "0 clears every frame to black before drawing; 1 to 255 keeps "
                          "trails/256 of the previous frame's brightness instead, so spots "
                          "leave trails that fade faster for smaller values",
                          0, vorbel_core::MAX_TRAILS, DEFAULT_TRAILS,
                          (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                        GST_PARAM_MUTABLE_PLAYING | GST_PARAM_CONTROLLABLE)));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_RENDERED,
        g_param_spec_uint64("frames-rendered", "Frames rendered",
                            "Frames drawn by the module since the element last went to "
                            "PAUSED, pushed or dropped",
                            0, G_MAXUINT64, 0,
                            (GParamFlags)(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_DROPPED,
        g_param_spec_uint64("frames-dropped", "Frames dropped",
                            "Frames drawn but not pushed because QoS reported them late, "
                            "since the element last went to PAUSED",
                            0, G_MAXUINT64, 0,
                            (GParamFlags)(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    const GParamFlags segment_flags =
        (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        gobject_class, PROP_SEGMENT_FRAMES,
        g_param_spec_uint("segment-frames", "Segment frames",
                          "0 pushes every frame; else the frames are numbered from 0 by their "
                          "running time and cut into segments of this many, and only the "
                          "segments chosen by segment-count and segment-index are pushed. The "
                          "frames between still move the animation on, so a pushed frame is "
                          "the same picture as when every frame is pushed; they cost little "
                          "unless trails are on, when each frame is drawn from the last",
                          0, G_MAXINT, DEFAULT_SEGMENT_FRAMES, segment_flags));
    g_object_class_install_property(
        gobject_class, PROP_SEGMENT_COUNT,
        g_param_spec_uint("segment-count", "Segment count",
                          "With segment-frames, one segment in every segment-count is pushed", 1,
                          G_MAXINT, DEFAULT_SEGMENT_COUNT, segment_flags));
    g_object_class_install_property(
        gobject_class, PROP_SEGMENT_INDEX,
        g_param_spec_uint("segment-index", "Segment index",
                          "With segment-frames, the segments pushed are segment-index, "
                          "segment-index + segment-count, and so on",
                          0, G_MAXINT, DEFAULT_SEGMENT_INDEX, segment_flags));
}

static void gst_vorbel_class_init(GstVorbelClass *klass)
{
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);

    gobject_class->finalize = gst_vorbel_finalize;
    gobject_class->set_property = gst_vorbel_set_property;
    gobject_class->get_property = gst_vorbel_get_property;
    gst_vorbel_install_properties(gobject_class);

    gst_element_class_set_static_metadata(
        element_class, "vorbel visualisation", "Visualization",
        "Draws a tube of glowing spots that follows the waveform and loudness of the music",
        "vorbel developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    element_class->change_state = GST_DEBUG_FUNCPTR(gst_vorbel_change_state);

    GST_DEBUG_CATEGORY_INIT(gst_vorbel_debug, "vorbelvis", 0, "vorbel visualisation");
}

static void gst_vorbel_init(GstVorbel *self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_vorbel_chain));
    gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(gst_vorbel_sink_event));
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, GST_DEBUG_FUNCPTR(gst_vorbel_src_event));
    gst_pad_set_query_function(self->srcpad, GST_DEBUG_FUNCPTR(gst_vorbel_src_query));
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->module_path = g_strdup(vorbel_core::vorbel_module_default_path().c_str());
    self->profile = g_strdup(vorbel_core::DefaultProfilePath().c_str());
    self->trails = DEFAULT_TRAILS;
    self->segments =
        VorbelSegmentChoice{DEFAULT_SEGMENT_FRAMES, DEFAULT_SEGMENT_COUNT, DEFAULT_SEGMENT_INDEX};
    self->adapter = gst_adapter_new();
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
}

static void gst_vorbel_finalize(GObject *object)
{
    GstVorbel *self = GST_VORBEL(object);
    gst_vorbel_close(self);
    delete self->window;
    vorbel_yuv_output_free(self->yuv);
    g_object_unref(self->adapter);
    g_free(self->module_path);
    g_free(self->profile);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void gst_vorbel_set_property(GObject *object, guint prop_id, const GValue *value,
                                    GParamSpec *pspec)
{
    GstVorbel *self = GST_VORBEL(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
    case PROP_MODULE:
        // A NULL path brings back the default.
        g_free(self->module_path);
        self->module_path = g_value_get_string(value) != NULL
                                ? g_value_dup_string(value)
                                : g_strdup(vorbel_core::vorbel_module_default_path().c_str());
        break;
    case PROP_PROFILE:
        g_free(self->profile);
        self->profile = g_value_get_string(value) != NULL
                            ? g_value_dup_string(value)
                            : g_strdup(vorbel_core::DefaultProfilePath().c_str());
        break;
    case PROP_TRAILS:
        self->trails = g_value_get_uint(value);
        break;
    case PROP_SEGMENT_FRAMES:
        self->segments.frames = g_value_get_uint(value);
        break;
    case PROP_SEGMENT_COUNT:
        self->segments.count = g_value_get_uint(value);
        break;
    case PROP_SEGMENT_INDEX:
        self->segments.index = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vorbel_get_property(GObject *object, guint prop_id, GValue *value,
                                    GParamSpec *pspec)
{
    GstVorbel *self = GST_VORBEL(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
    case PROP_MODULE:
        g_value_set_string(value, self->module_path);
        break;
    case PROP_PROFILE:
        g_value_set_string(value, self->profile);
        break;
    case PROP_TRAILS:
        g_value_set_uint(value, self->trails);
        break;
    case PROP_FRAMES_RENDERED:
        g_value_set_uint64(value, self->frames_rendered);
        break;
    case PROP_FRAMES_DROPPED:
        g_value_set_uint64(value, self->frames_dropped);
        break;
    case PROP_SEGMENT_FRAMES:
        g_value_set_uint(value, self->segments.frames);
        break;
    case PROP_SEGMENT_COUNT:
        g_value_set_uint(value, self->segments.count);
        break;
    case PROP_SEGMENT_INDEX:
        g_value_set_uint(value, self->segments.index);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

/* ---- the frame clock ---- */

// Forgets the stream position: the next buffer anchors frame 0, the window is silence.
static void gst_vorbel_reset_stream(GstVorbel *self)
{
    gst_adapter_clear(self->adapter);
    vorbel_frame_clock_reset(&self->clock);
    if (self->have_audio)
        vorbel_frame_clock_set_audio_rate(&self->clock, GST_AUDIO_INFO_RATE(&self->audio_info));
    if (self->have_video)
        vorbel_frame_clock_set_frame_rate(&self->clock, GST_VIDEO_INFO_FPS_N(&self->video_info),
                                          GST_VIDEO_INFO_FPS_D(&self->video_info));
    if (self->window != NULL)
        self->window->Reset();
    gst_clear_buffer(&self->previous_frame);
    if (self->yuv != NULL)
        vorbel_yuv_output_reset(self->yuv);
    GST_OBJECT_LOCK(self);
    self->proportion = 1.0;
    self->earliest_time = GST_CLOCK_TIME_NONE;
    GST_OBJECT_UNLOCK(self);
}

// Returns the number of samples in the adapter, not yet taken by a frame.
static guint64 gst_vorbel_buffered_samples(GstVorbel *self)
{
    return gst_adapter_available(self->adapter) / GST_AUDIO_INFO_BPF(&self->audio_info);
}

// Drops the audio not yet taken by a frame; the window goes on from the next sample.
static void gst_vorbel_drop_buffered(GstVorbel *self)
{
    gst_adapter_clear(self->adapter);
    self->window->Restart(vorbel_frame_clock_samples_consumed(&self->clock));
}

// Anchors the frame clock at the buffer; audio before a discontinuity gets no frame of its own.
static void gst_vorbel_anchor(GstVorbel *self, GstBuffer *buffer)
{
    const GstClockTime fallback = self->segment.format == GST_FORMAT_TIME ? self->segment.start : 0;
    if (vorbel_frame_clock_anchor(&self->clock, GST_BUFFER_PTS(buffer), fallback,
                                  gst_vorbel_buffered_samples(self))) {
        GST_DEBUG_OBJECT(self, "discontinuity at %" GST_TIME_FORMAT ", anchoring anew",
                         GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
        gst_vorbel_drop_buffered(self);
    }
}

// Moves the analysis window on by the next frame's count samples and drops them from the
// adapter; look-ahead the resampler read stays in the adapter for the next frame.
static void gst_vorbel_take_samples(GstVorbel *self, guint64 count)
{
    const guint64 start = vorbel_frame_clock_samples_consumed(&self->clock);
    const gsize bpf = GST_AUDIO_INFO_BPF(&self->audio_info);
    GstAdapter *adapter = self->adapter;
    // The window reads the adapter from its first sample on; what it lacks reads as silence.
    auto read = [adapter, bpf](uint64_t offset, uint64_t count, uint8_t *out) -> uint64_t {
        const guint64 available = gst_adapter_available(adapter) / bpf;
        const guint64 present = offset < available ? MIN(count, available - offset) : 0;
        if (present > 0)
            gst_adapter_copy(adapter, out, offset * bpf, present * bpf);
        return present;
    };
    self->window->Advance(read, start, start + count);
    gst_adapter_flush(self->adapter, count * GST_AUDIO_INFO_BPF(&self->audio_info));
}

// Returns whether the next frame can be drawn: the clock has its samples and the analysis
// window its look-ahead.
static gboolean gst_vorbel_next_frame_ready(GstVorbel *self)
{
    const guint64 buffered = gst_vorbel_buffered_samples(self);
    if (!vorbel_frame_clock_next_frame_ready(&self->clock, buffered))
        return FALSE;
    const guint64 start = vorbel_frame_clock_samples_consumed(&self->clock);
    const guint64 end = start + vorbel_frame_clock_samples_for_next_frame(&self->clock);
    return buffered >= self->window->SamplesNeeded(start, end);
}

/* ---- timing, QoS and the frame drawn ---- */

// Returns whether QoS says a frame starting at pts would reach the sink too late.
static gboolean gst_vorbel_frame_is_late(GstVorbel *self, GstClockTime pts, GstClockTime duration)
{
    const GstClockTime running = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, pts);
    GST_OBJECT_LOCK(self);
    const GstClockTime earliest = self->earliest_time;
    GST_OBJECT_UNLOCK(self);
    return GST_CLOCK_TIME_IS_VALID(running) && GST_CLOCK_TIME_IS_VALID(earliest) &&
           running + duration <= earliest;
}

// Tells the application about a frame drawn but dropped for QoS.
static void gst_vorbel_post_qos(GstVorbel *self, GstClockTime pts, GstClockTime duration)
{
    const GstClockTime running = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, pts);
    const GstClockTime stream = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, pts);
    GST_OBJECT_LOCK(self);
    const guint64 processed = self->frames_rendered;
    const guint64 dropped = self->frames_dropped;
    const gdouble proportion = self->proportion;
    const GstClockTimeDiff jitter = GST_CLOCK_DIFF(running, self->earliest_time);
    GST_OBJECT_UNLOCK(self);
    GstMessage *message =
        gst_message_new_qos(GST_OBJECT(self), FALSE, running, stream, pts, duration);
    gst_message_set_qos_values(message, jitter, proportion, 1000000);
    gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, processed, dropped);
    gst_element_post_message(GST_ELEMENT(self), message);
}

// Returns the VisData time word: the frame's stream time in milliseconds.
static guint32 gst_vorbel_host_word(GstVorbel *self, GstClockTime pts)
{
    GstClockTime stream = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(stream))
        stream = pts;
    // The word wraps after about 49 days of stream time.
    return (guint32)(stream / GST_MSECOND);
}

// Returns the trails for the frame at pts: controlled properties take their value for the
// frame's stream time.
static guint gst_vorbel_frame_trails(GstVorbel *self, GstClockTime pts)
{
    const GstClockTime stream = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(stream))
        gst_object_sync_values(GST_OBJECT(self), stream);
    GST_OBJECT_LOCK(self);
    const guint trails = self->trails;
    GST_OBJECT_UNLOCK(self);
    return trails;
}

// Returns what drawing a frame reads and writes of the element, for host/frame_drawing.h.
static VorbelFrameDrawing gst_vorbel_drawing(GstVorbel *self)
{
    return VorbelFrameDrawing{
        GST_ELEMENT(self), self->module,  self->analysis, self->window, &self->audio_info,
        &self->video_info, self->buffers, self->clearer,  self->yuv,    &self->previous_frame};
}

// Returns whether the frame at pts is one the segment properties let through.
static gboolean gst_vorbel_frame_is_pushed(GstVorbel *self, GstClockTime pts,
                                           const VorbelSegmentChoice *choice)
{
    if (choice->frames == 0)
        return TRUE;
    const GstClockTime running = gst_segment_to_running_time(&self->segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return FALSE;
    const guint64 n = vorbel_frame_number(running, GST_VIDEO_INFO_FPS_N(&self->video_info),
                                          GST_VIDEO_INFO_FPS_D(&self->video_info));
    return vorbel_segment_choice_pushes(choice, n);
}

// Takes count samples, draws the next frame from them and pushes it (or drops it when late,
// or moves past it when it lies outside the segments pushed).
static GstFlowReturn gst_vorbel_render_next(GstVorbel *self, guint64 count)
{
    gst_vorbel_take_samples(self, count);
    VorbelFrameClock *clock = &self->clock;
    const guint64 n = vorbel_frame_clock_frame_index(clock);
    const GstClockTime pts = vorbel_frame_clock_frame_time(clock, n);
    const GstClockTime duration = vorbel_frame_clock_frame_time(clock, n + 1) - pts;
    vorbel_frame_clock_advance(clock, count);

    const guint trails = gst_vorbel_frame_trails(self, pts);
    GST_OBJECT_LOCK(self);
    const VorbelSegmentChoice choice = self->segments;
    GST_OBJECT_UNLOCK(self);
    const VorbelFrameDrawing drawing = gst_vorbel_drawing(self);
    const guint32 host_word = gst_vorbel_host_word(self, pts);
    if (!gst_vorbel_frame_is_pushed(self, pts, &choice))
        return vorbel_frame_pass_over(&drawing, host_word, trails);

    GstBuffer *buffer = NULL;
    GstFlowReturn ret = vorbel_frame_draw(&drawing, host_word, trails, &buffer);
    if (ret != GST_FLOW_OK)
        return ret;
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = duration;

    const gboolean late = gst_vorbel_frame_is_late(self, pts, duration);
    GST_OBJECT_LOCK(self);
    GST_BUFFER_OFFSET(buffer) = self->frames_rendered;
    GST_BUFFER_OFFSET_END(buffer) = self->frames_rendered + 1;
    self->frames_rendered++;
    self->frames_dropped += late ? 1 : 0;
    GST_OBJECT_UNLOCK(self);
    if (late) {
        GST_DEBUG_OBJECT(self, "frame at %" GST_TIME_FORMAT " is late, dropped",
                         GST_TIME_ARGS(pts));
        gst_vorbel_post_qos(self, pts, duration);
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    return gst_pad_push(self->srcpad, buffer);
}

/* ---- negotiation ---- */

// Lets go of the frame buffers, once the clearer no longer works on one of them.
static void gst_vorbel_drop_buffers(GstVorbel *self)
{
    if (self->buffers == NULL)
        return;
    vorbel_clearer_drop(self->clearer);
    g_clear_pointer(&self->buffers, vorbel_frame_buffers_unref);
}

// Configures and activates downstream's pool for the negotiated caps; FALSE when it refuses.
static gboolean gst_vorbel_activate_pool(GstVorbel *self, GstBufferPool *pool, GstCaps *caps,
                                         guint size, guint min, guint max, gboolean video_meta)
{
    GstStructure *config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    if (video_meta)
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (!gst_buffer_pool_set_config(pool, config)) {
        // The pool may have adjusted the parameters; take its version when it is valid.
        config = gst_buffer_pool_get_config(pool);
        if (!gst_buffer_pool_config_validate_params(config, caps, size, min, max) ||
            !gst_buffer_pool_set_config(pool, config)) {
            GST_WARNING_OBJECT(self, "the buffer pool refused a %u-byte configuration", size);
            return FALSE;
        }
    }
    if (!gst_buffer_pool_set_active(pool, TRUE)) {
        GST_WARNING_OBJECT(self, "the buffer pool could not be activated");
        return FALSE;
    }
    return TRUE;
}

// Sets up where the negotiated frames come from: downstream's pool if it offers one, else
// blocks of the element's own (a pool of its own would hold two descriptors per instance).
static gboolean gst_vorbel_decide_allocation(GstVorbel *self, GstCaps *caps)
{
    g_autoptr(GstQuery) query = gst_query_new_allocation(caps, TRUE);
    if (!gst_pad_peer_query(self->srcpad, query))
        GST_DEBUG_OBJECT(self, "downstream did not answer the allocation query");

    const gboolean video_meta =
        gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL);
    GstBufferPool *pool = NULL;
    guint size = (guint)GST_VIDEO_INFO_SIZE(&self->video_info);
    guint min = 0, max = 0;
    if (gst_query_get_n_allocation_pools(query) > 0) {
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
        size = MAX(size, (guint)GST_VIDEO_INFO_SIZE(&self->video_info));
    }
    VorbelFrameBuffers *buffers = NULL;
    if (pool == NULL)
        buffers = vorbel_frame_buffers_new_own(&self->video_info, size, video_meta);
    else if (gst_vorbel_activate_pool(self, pool, caps, size, min, max, video_meta))
        buffers = vorbel_frame_buffers_new_from_pool(pool);
    else {
        gst_object_unref(pool);
        return FALSE;
    }
    gst_vorbel_drop_buffers(self);
    self->buffers = buffers;
    return TRUE;
}

// Fixes the output size and rate from downstream's caps, nearest to 1280x720 at 60/1.
static GstCaps *gst_vorbel_fixate_src_caps(GstVorbel *self)
{
    g_autoptr(GstCaps) templ = gst_pad_get_pad_template_caps(self->srcpad);
    GstCaps *caps = gst_pad_peer_query_caps(self->srcpad, templ);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        return NULL;
    }
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    GstStructure *s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "width", DEFAULT_WIDTH);
    gst_structure_fixate_field_nearest_int(s, "height", DEFAULT_HEIGHT);
    gst_structure_fixate_field_nearest_fraction(s, "framerate", DEFAULT_FPS_N, DEFAULT_FPS_D);
    // The module's own format whenever downstream takes it: no conversion here.
    gst_structure_fixate_field_string(s, "format", VORBEL_VIDEO_FORMAT);
    if (gst_structure_has_field(s, "pixel-aspect-ratio"))
        gst_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
    return gst_caps_fixate(caps);
}

// Agrees on output caps with downstream and sets up the frame buffers; keeps the frame clock going.
static gboolean gst_vorbel_negotiate(GstVorbel *self)
{
    g_autoptr(GstCaps) caps = gst_vorbel_fixate_src_caps(self);
    GstVideoInfo info;
    if (caps == NULL || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FPS_N(&info) <= 0 || GST_VIDEO_INFO_FPS_D(&info) <= 0) {
        GST_WARNING_OBJECT(self, "no usable video caps downstream: %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    // A new frame rate continues the clock from the next frame's time.
    vorbel_frame_clock_set_frame_rate(&self->clock, GST_VIDEO_INFO_FPS_N(&info),
                                      GST_VIDEO_INFO_FPS_D(&info));
    const gboolean changed =
        !self->have_video || !gst_video_info_is_equal(&info, &self->video_info);
    if (changed) {
        gst_clear_buffer(&self->previous_frame);
        g_clear_pointer(&self->yuv, vorbel_yuv_output_free);
        if (vorbel_yuv_output_handles(&info) &&
            (self->yuv = vorbel_yuv_output_new(&info)) == NULL) {
            GST_WARNING_OBJECT(self, "cannot convert to the colours of %" GST_PTR_FORMAT, caps);
            self->have_video = FALSE;
            return FALSE;
        }
    }
    self->video_info = info;
    self->have_video = TRUE;
    GST_DEBUG_OBJECT(self, "output caps %" GST_PTR_FORMAT, caps);
    if (!gst_pad_set_caps(self->srcpad, caps))
        return FALSE;
    return gst_vorbel_decide_allocation(self, caps);
}

// Reads the audio format; a new rate or channel count starts the frame clock afresh.
static gboolean gst_vorbel_set_audio_caps(GstVorbel *self, GstCaps *caps)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_CHANNELS(&info) < 1 ||
        GST_AUDIO_INFO_CHANNELS(&info) > 2) {
        GST_WARNING_OBJECT(self, "cannot analyse audio caps %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    if (!self->have_audio || !gst_audio_info_is_equal(&info, &self->audio_info)) {
        const vorbel_core::SampleFormat format =
            GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32 ? vorbel_core::SampleFormat::F32
                                                                 : vorbel_core::SampleFormat::S16;
        std::unique_ptr<AnalysisWindow> window = AnalysisWindow::Create(
            format, GST_AUDIO_INFO_CHANNELS(&info), GST_AUDIO_INFO_RATE(&info));
        if (window == nullptr) {
            GST_WARNING_OBJECT(self, "no resampler to %d Hz for audio caps %" GST_PTR_FORMAT,
                               vorbel_core::ANALYSIS_RATE, caps);
            return FALSE;
        }
        delete self->window;
        self->window = window.release();
        gst_vorbel_reset_stream(self);
    }
    self->audio_info = info;
    self->have_audio = TRUE;
    vorbel_frame_clock_set_audio_rate(&self->clock, GST_AUDIO_INFO_RATE(&info));
    return gst_vorbel_negotiate(self);
}

/* ---- pads ---- */

static GstFlowReturn gst_vorbel_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    (void)pad;
    GstVorbel *self = GST_VORBEL(parent);
    if (!self->have_audio) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("No audio format before the first buffer."),
                          ("the sink pad received data without caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if ((!self->have_video || gst_pad_check_reconfigure(self->srcpad)) &&
        !gst_vorbel_negotiate(self)) {
        gst_pad_mark_reconfigure(self->srcpad);
        gst_buffer_unref(buffer);
        return GST_PAD_IS_FLUSHING(self->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    gst_vorbel_anchor(self, buffer);
    gst_adapter_push(self->adapter, buffer);

    GstFlowReturn ret = GST_FLOW_OK;
    while (ret == GST_FLOW_OK && gst_vorbel_next_frame_ready(self))
        ret = gst_vorbel_render_next(self, vorbel_frame_clock_samples_for_next_frame(&self->clock));
    return ret;
}

// At end of stream, draws the frames that waited for the resampler's look-ahead (silence
// stands in for it now), then the frame the remaining samples only partly fill, once. Returns
// what drawing and pushing the last of them returned.
static GstFlowReturn gst_vorbel_drain(GstVorbel *self)
{
    if (!self->have_audio || !self->have_video || self->buffers == NULL)
        return GST_FLOW_OK;
    GstFlowReturn ret = GST_FLOW_OK;
    while (ret == GST_FLOW_OK &&
           vorbel_frame_clock_next_frame_ready(&self->clock, gst_vorbel_buffered_samples(self)))
        ret = gst_vorbel_render_next(self, vorbel_frame_clock_samples_for_next_frame(&self->clock));
    const guint64 left = gst_vorbel_buffered_samples(self);
    if (ret == GST_FLOW_OK && left > 0)
        ret = gst_vorbel_render_next(self, left);
    return ret;
}

static gboolean gst_vorbel_sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstVorbel *self = GST_VORBEL(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps *caps = NULL;
        gst_event_parse_caps(event, &caps);
        const gboolean ok = gst_vorbel_set_audio_caps(self, caps);
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = NULL;
        gst_event_parse_segment(event, &segment);
        if (segment->format != GST_FORMAT_TIME) {
            GST_WARNING_OBJECT(self, "cannot use a segment in %s",
                               gst_format_get_name(segment->format));
            gst_event_unref(event);
            return FALSE;
        }
        // Audio of a new segment starts a new anchor; a partial frame of the old one is lost.
        gst_segment_copy_into(segment, &self->segment);
        if (self->window != NULL)
            gst_vorbel_drop_buffered(self);
        else
            gst_adapter_clear(self->adapter);
        vorbel_frame_clock_unanchor(&self->clock);
        return gst_pad_push_event(self->srcpad, event);
    }
    case GST_EVENT_FLUSH_STOP:
        gst_vorbel_reset_stream(self);
        gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
        return gst_pad_push_event(self->srcpad, event);
    case GST_EVENT_EOS: {
        // No chain call returns what the frames drawn at end of stream returned, so upstream
        // never hears of it: a fatal return is posted here, as a source posts those of its
        // pushes, and the stream ends without its EOS.
        const GstFlowReturn ret = gst_vorbel_drain(self);
        if (ret < GST_FLOW_EOS) {
            GST_ELEMENT_FLOW_ERROR(self, ret);
            gst_event_unref(event);
            return FALSE;
        }
        return gst_pad_push_event(self->srcpad, event);
    }
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean gst_vorbel_src_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstVorbel *self = GST_VORBEL(parent);
    // A new format downstream concerns the output alone: the pad keeps the request for the
    // chain function, and the audio format does not depend on it. Sent on, it would make the
    // source renegotiate; behind a tee its allocation query then waits in the other branch
    // until that branch's sink plays, so a paused pipeline could starve this element.
    if (GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE) {
        gst_event_unref(event);
        return TRUE;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_QOS)
        return gst_pad_event_default(pad, parent, event);

    // Late frames are still drawn but not pushed; the audio upstream is not slowed down.
    GstQOSType type;
    gdouble proportion;
    GstClockTimeDiff diff;
    GstClockTime timestamp;
    gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
    GST_OBJECT_LOCK(self);
    self->proportion = proportion;
    if (!GST_CLOCK_TIME_IS_VALID(timestamp))
        self->earliest_time = GST_CLOCK_TIME_NONE;
    else if (diff > 0)
        self->earliest_time = timestamp + 2 * diff;
    else
        self->earliest_time = timestamp + diff;
    GST_OBJECT_UNLOCK(self);
    gst_event_unref(event);
    return TRUE;
}

static gboolean gst_vorbel_src_query(GstPad *pad, GstObject *parent, GstQuery *query)
{
    GstVorbel *self = GST_VORBEL(parent);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY || !self->have_video)
        return gst_pad_query_default(pad, parent, query);
    if (!gst_pad_peer_query(self->sinkpad, query))
        return FALSE;

    // A frame is drawn once the audio up to its end and the resampler's look-ahead after it
    // have arrived: one frame of latency and the look-ahead's.
    gboolean live;
    GstClockTime min, max;
    gst_query_parse_latency(query, &live, &min, &max);
    GstClockTime frame = vorbel_frame_clock_frame_duration(&self->clock);
    if (self->window != NULL)
        frame += gst_util_uint64_scale_ceil(self->window->Lookahead(), GST_SECOND,
                                            GST_AUDIO_INFO_RATE(&self->audio_info));
    min += frame;
    if (GST_CLOCK_TIME_IS_VALID(max))
        max += frame;
    gst_query_set_latency(query, live, min, max);
    return TRUE;
}

/* ---- state changes ---- */

// Loads and checks the module file; a missing or foreign file fails the state change.
static gboolean gst_vorbel_load_module(GstVorbel *self)
{
    GST_OBJECT_LOCK(self);
    g_autofree gchar *path = g_strdup(self->module_path);
    GST_OBJECT_UNLOCK(self);
    vorbel_core::ModuleError error;
    self->module = vorbel_core::vorbel_module_load(path != NULL ? path : "", &error);
    if (self->module != NULL)
        return TRUE;
    // The user's sentence is the core's summary, capitalised; the loader's detail goes to the
    // developer.
    std::string summary = vorbel_core::vorbel_module_error_summary(path != NULL ? path : "", error);
    summary[0] = g_ascii_toupper(summary[0]);
    const gchar *detail = error.message.c_str();
    using vorbel_core::ModuleErrorKind;
    if (error.kind == ModuleErrorKind::NOT_FOUND && g_file_test(path, G_FILE_TEST_EXISTS))
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s.", summary.c_str()), ("%s", detail));
    else if (error.kind == ModuleErrorKind::NOT_FOUND)
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s.", summary.c_str()), ("%s", detail));
    else if (error.kind == ModuleErrorKind::OPEN)
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s.", summary.c_str()), ("%s", detail));
    else if (error.kind == ModuleErrorKind::COPY)
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ_WRITE, ("%s.", summary.c_str()),
                          ("%s", detail));
    else
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s.", summary.c_str()), ("%s", detail));
    return FALSE;
}

// Creates the profile's folder and starts the module: initialise, then read the switches.
static void gst_vorbel_start_module(GstVorbel *self)
{
    GST_OBJECT_LOCK(self);
    g_autofree gchar *profile = g_strdup(self->profile);
    GST_OBJECT_UNLOCK(self);
    if (!vorbel_core::MakeProfileFolder(profile))
        GST_ELEMENT_WARNING(self, RESOURCE, OPEN_WRITE,
                            ("Could not create the folder of the profile \"%s\".", profile),
                            ("mkdir: %s", g_strerror(errno)));
    // The module reads a profile it cannot open as a new one, with every switch on.
    const std::string problem = vorbel_core::ProfileReadProblem(profile);
    if (!problem.empty())
        GST_ELEMENT_WARNING(self, RESOURCE, OPEN_READ,
                            ("Could not read the profile \"%s\"; every switch starts on.", profile),
                            ("%s", problem.c_str()));
    vorbel_core::vorbel_module_start(self->module, profile);
}

// Writes the module's switches back to the profile.
static void gst_vorbel_stop_module(GstVorbel *self)
{
    GST_OBJECT_LOCK(self);
    g_autofree gchar *profile = g_strdup(self->profile);
    GST_OBJECT_UNLOCK(self);
    vorbel_core::vorbel_module_save_settings(self->module, profile);
}

// Releases what one stream negotiated: the frame buffers, the formats, the last frame.
static void gst_vorbel_release_stream(GstVorbel *self)
{
    gst_vorbel_reset_stream(self);
    gst_vorbel_drop_buffers(self);
    g_clear_pointer(&self->yuv, vorbel_yuv_output_free);
    self->have_audio = FALSE;
    self->have_video = FALSE;
    gst_segment_init(&self->segment, GST_FORMAT_UNDEFINED);
}

// Makes what an instance needs to run (its module copy, the FFT plan, the clearing thread), so
// that an instance only made or inspected holds none of them.
static gboolean gst_vorbel_open(GstVorbel *self)
{
    if (!gst_vorbel_load_module(self))
        return FALSE;
    self->analysis = new AudioAnalysis;
    self->clearer = vorbel_clearer_new();
    return TRUE;
}

// Frees what gst_vorbel_open made.
static void gst_vorbel_close(GstVorbel *self)
{
    vorbel_clearer_free(self->clearer);
    self->clearer = NULL;
    delete self->analysis;
    self->analysis = NULL;
    vorbel_core::vorbel_module_unload(self->module);
    self->module = NULL;
}

static GstStateChangeReturn gst_vorbel_change_state(GstElement *element, GstStateChange transition)
{
    GstVorbel *self = GST_VORBEL(element);
    switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
        if (!gst_vorbel_open(self))
            return GST_STATE_CHANGE_FAILURE;
        break;
    case GST_STATE_CHANGE_READY_TO_PAUSED:
        gst_vorbel_release_stream(self);
        GST_OBJECT_LOCK(self);
        self->frames_rendered = 0;
        self->frames_dropped = 0;
        GST_OBJECT_UNLOCK(self);
        gst_vorbel_start_module(self);
        break;
    default:
        break;
    }

    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE)
        return ret;

    switch (transition) {
    case GST_STATE_CHANGE_PAUSED_TO_READY:
        gst_vorbel_release_stream(self);
        gst_vorbel_stop_module(self);
        break;
    case GST_STATE_CHANGE_READY_TO_NULL:
        gst_vorbel_close(self);
        break;
    default:
        break;
    }
    return ret;
}
