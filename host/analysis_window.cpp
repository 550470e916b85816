// host/analysis_window.cpp - the analysis window: 44.1 kHz audio copied, any other rate resampled.
// Owns the window's frames, the resampler and its scratch buffers, all made when the format is
// set, so that moving the window on allocates nothing. The element calls it once per frame.
#include "host/analysis_window.h"

#include <cstring>

#include "host/audio_analysis.h"

// The resampler's quality (0..10). Its output lags the input by a fraction of a 44.1 kHz sample
// that shrinks with the quality: at 4 (the default) by 0.25 of a sample from 22.05 kHz and 0.11
// from 48 or 96 kHz, at 6 by half that, for 6 to 12 ms of work per second of stereo audio.
constexpr gint RESAMPLER_QUALITY = 6;
// Output frames resampled per call: the scratch buffers hold this many and their input.
constexpr gsize CHUNK_FRAMES = 1024;
// Extra input samples counted for a window beyond its end and the resampler's latency: the
// number of input samples per output rounds up by at most one.
constexpr guint64 LOOKAHEAD_MARGIN = 2;

struct _VorbelAnalysisWindow {
    GstAudioInfo info;
    gsize bpf;                    // bytes per frame of the negotiated format
    GstAudioResampler *resampler; // NULL for 44.1 kHz audio
    guint64 latency;              // input samples the resampler's output lags behind
    guint64 in_base;              // input sample at which this stretch of audio starts
    guint64 fed;                  // input samples of this stretch read so far
    guint64 pushed;               // 44.1 kHz frames of this stretch in the window so far
    guint8 *in_chunk;             // input of one resampler call
    gsize in_chunk_frames;        // its size in frames
    guint8 *out_chunk;            // output of one resampler call, not yet in the window
    gsize out_chunk_frames;       // its size in frames
    gsize carry;                  // frames at its start made beyond the last window's end
    guint8 frames[VORBEL_ANALYSIS_FRAMES * 2 * sizeof(gfloat)]; // the window, oldest first
};

// Makes a resampler from the input rate to 44.1 kHz. The filter is interpolated rather than a
// table of every phase: the table grows with the rates' ratio (266 GB for 1 Hz audio).
static GstAudioResampler *make_resampler(const GstAudioInfo *info)
{
    GstStructure *options = gst_structure_new_empty("vorbel-analysis");
    gst_audio_resampler_options_set_quality(GST_AUDIO_RESAMPLER_METHOD_KAISER, RESAMPLER_QUALITY,
                                            GST_AUDIO_INFO_RATE(info), VORBEL_ANALYSIS_RATE,
                                            options);
    gst_structure_set(options, GST_AUDIO_RESAMPLER_OPT_FILTER_MODE,
                      GST_TYPE_AUDIO_RESAMPLER_FILTER_MODE,
                      GST_AUDIO_RESAMPLER_FILTER_MODE_INTERPOLATED, NULL);
    GstAudioResampler *resampler =
        gst_audio_resampler_new(GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_RESAMPLER_FLAG_NONE,
                                GST_AUDIO_INFO_FORMAT(info), GST_AUDIO_INFO_CHANNELS(info),
                                GST_AUDIO_INFO_RATE(info), VORBEL_ANALYSIS_RATE, options);
    gst_structure_free(options);
    return resampler;
}

VorbelAnalysisWindow *vorbel_analysis_window_new(const GstAudioInfo *info)
{
    VorbelAnalysisWindow *window = g_new0(VorbelAnalysisWindow, 1);
    window->info = *info;
    window->bpf = GST_AUDIO_INFO_BPF(info);
    if (GST_AUDIO_INFO_RATE(info) != VORBEL_ANALYSIS_RATE) {
        window->resampler = make_resampler(info);
        if (window->resampler == NULL) {
            g_free(window);
            return NULL;
        }
        window->latency = gst_audio_resampler_get_max_latency(window->resampler);
        // One chunk of output needs its share of input plus the filter's reach on either side.
        window->in_chunk_frames =
            gst_util_uint64_scale_ceil(CHUNK_FRAMES, GST_AUDIO_INFO_RATE(info),
                                       VORBEL_ANALYSIS_RATE) +
            2 * window->latency + LOOKAHEAD_MARGIN;
        // Below 44.1 kHz one input sample can make many output frames at once.
        window->out_chunk_frames =
            CHUNK_FRAMES +
            gst_util_uint64_scale_ceil(1, VORBEL_ANALYSIS_RATE, GST_AUDIO_INFO_RATE(info)) +
            2 * window->latency + LOOKAHEAD_MARGIN;
        window->in_chunk = (guint8 *)g_malloc0(window->in_chunk_frames * window->bpf);
        window->out_chunk = (guint8 *)g_malloc0(window->out_chunk_frames * window->bpf);
    }
    vorbel_analysis_window_reset(window);
    return window;
}

void vorbel_analysis_window_free(VorbelAnalysisWindow *window)
{
    if (window == NULL)
        return;
    if (window->resampler != NULL)
        gst_audio_resampler_free(window->resampler);
    g_free(window->in_chunk);
    g_free(window->out_chunk);
    g_free(window);
}

void vorbel_analysis_window_reset(VorbelAnalysisWindow *window)
{
    // All-zero bytes are silence in both formats (0 and 0.0).
    std::memset(window->frames, 0, sizeof window->frames);
    vorbel_analysis_window_restart(window, 0);
}

void vorbel_analysis_window_restart(VorbelAnalysisWindow *window, guint64 at)
{
    if (window->resampler != NULL)
        gst_audio_resampler_reset(window->resampler);
    window->in_base = at;
    window->fed = 0;
    window->pushed = 0;
    window->carry = 0;
}

guint64 vorbel_analysis_window_lookahead(const VorbelAnalysisWindow *window)
{
    return window->resampler != NULL ? window->latency + LOOKAHEAD_MARGIN : 0;
}

// Returns the 44.1 kHz frames of this stretch that a window ending at input sample end spans.
static guint64 output_target(const VorbelAnalysisWindow *window, guint64 end)
{
    return gst_util_uint64_scale(end - window->in_base, VORBEL_ANALYSIS_RATE,
                                 GST_AUDIO_INFO_RATE(&window->info));
}

guint64 vorbel_analysis_window_samples_needed(const VorbelAnalysisWindow *window, guint64 start,
                                              guint64 end)
{
    if (window->resampler == NULL)
        return end - start;
    // The input that the outputs up to the end stand for, rounded up, and the filter's reach.
    const guint64 input = gst_util_uint64_scale_ceil(
        output_target(window, end), GST_AUDIO_INFO_RATE(&window->info), VORBEL_ANALYSIS_RATE);
    const guint64 needed = window->in_base + input + vorbel_analysis_window_lookahead(window);
    return needed > start ? needed - start : 0;
}

// Appends count frames to the window, whose oldest frames make room.
static void push_frames(VorbelAnalysisWindow *window, const guint8 *frames, guint64 count)
{
    const gsize bpf = window->bpf;
    const guint64 keep = MIN(count, (guint64)VORBEL_ANALYSIS_FRAMES);
    const guint64 old = VORBEL_ANALYSIS_FRAMES - keep;
    std::memmove(window->frames, window->frames + keep * bpf, old * bpf);
    std::memcpy(window->frames + old * bpf, frames + (count - keep) * bpf, keep * bpf);
}

// Copies count input frames from adapter offset `at` (in frames) to out; what the adapter
// does not hold reads as silence.
static void read_input(VorbelAnalysisWindow *window, GstAdapter *adapter, guint64 at, guint64 count,
                       guint8 *out)
{
    const gsize bpf = window->bpf;
    const guint64 available = gst_adapter_available(adapter) / bpf;
    const guint64 present = at < available ? MIN(count, available - at) : 0;
    if (present > 0)
        gst_adapter_copy(adapter, out, at * bpf, present * bpf);
    std::memset(out + present * bpf, 0, (count - present) * bpf);
}

// Takes the new 44.1 kHz samples straight from the adapter: only the newest 512 matter.
static void advance_direct(VorbelAnalysisWindow *window, GstAdapter *adapter, guint64 start,
                           guint64 end)
{
    const guint64 from = window->in_base + window->fed;
    if (end <= from)
        return;
    const guint64 count = end - from;
    const guint64 keep = MIN(count, (guint64)VORBEL_ANALYSIS_FRAMES);
    const gsize bpf = window->bpf;
    std::memmove(window->frames, window->frames + keep * bpf,
                 (VORBEL_ANALYSIS_FRAMES - keep) * bpf);
    read_input(window, adapter, from - start + (count - keep), keep,
               window->frames + (VORBEL_ANALYSIS_FRAMES - keep) * bpf);
    window->fed += count;
}

// Pushes up to `limit` frames made earlier into the window; returns how many.
static guint64 push_carry(VorbelAnalysisWindow *window, guint64 limit)
{
    const gsize count = (gsize)MIN((guint64)window->carry, limit);
    push_frames(window, window->out_chunk, count);
    std::memmove(window->out_chunk, window->out_chunk + count * window->bpf,
                 (window->carry - count) * window->bpf);
    window->carry -= count;
    return count;
}

// Resamples the next input into out_chunk: about `wanted` frames, fewer at the stream's start
// while the filter fills, a few more when one input sample makes several.
static void resample_chunk(VorbelAnalysisWindow *window, GstAdapter *adapter, guint64 start,
                           gsize wanted)
{
    gsize in_frames = gst_audio_resampler_get_in_frames(window->resampler, wanted);
    in_frames = CLAMP(in_frames, (gsize)1, window->in_chunk_frames);
    gsize out_frames = gst_audio_resampler_get_out_frames(window->resampler, in_frames);
    while (out_frames > window->out_chunk_frames && in_frames > 1)
        out_frames = gst_audio_resampler_get_out_frames(window->resampler, --in_frames);
    read_input(window, adapter, window->in_base + window->fed - start, in_frames, window->in_chunk);
    gpointer in[1] = {window->in_chunk};
    gpointer out[1] = {window->out_chunk};
    gst_audio_resampler_resample(window->resampler, in, in_frames, out, out_frames);
    window->fed += in_frames;
    window->carry = out_frames;
}

// Resamples input until the window reaches the 44.1 kHz frame of the end, exactly: frames
// made beyond it wait in out_chunk for the next window.
static void advance_resampled(VorbelAnalysisWindow *window, GstAdapter *adapter, guint64 start,
                              guint64 end)
{
    const guint64 target = output_target(window, end);
    while (window->pushed < target) {
        if (window->carry == 0)
            resample_chunk(window, adapter, start,
                           (gsize)MIN(target - window->pushed, (guint64)CHUNK_FRAMES));
        window->pushed += push_carry(window, target - window->pushed);
    }
}

void vorbel_analysis_window_advance(VorbelAnalysisWindow *window, GstAdapter *adapter,
                                    guint64 start, guint64 end)
{
    // Input before the adapter's first sample is gone: count it as read.
    if (window->in_base + window->fed < start)
        window->fed = start - window->in_base;
    if (window->resampler == NULL)
        advance_direct(window, adapter, start, end);
    else
        advance_resampled(window, adapter, start, end);
}

const void *vorbel_analysis_window_frames(const VorbelAnalysisWindow *window)
{
    return window->frames;
}
