// vlc/vorbel_vlc.cpp - the "vorbel" visualisation of VLC: libvorbel_plugin.so.
//
// An audio filter of VLC's "visualization" kind, picked with --audio-visual=vorbel or as
// Visualizations under Audio in VLC's preferences. It passes VLC's float blocks on unchanged
// and queues their first two channels in blocks of VLC's own through a block FIFO
// (vlc/draw_queue.h), cut at the frame ends of a FrameSchedule; a draw thread
// of its own pushes the audio into a vorbel_core::Visualiser (a private copy of vorbel.svp),
// draws each frame shortly before its date (the block's timestamp plus the frame's place in
// the block) and hands it to the video output VLC gives the filter. VLC's audio thread never
// waits for drawing or for vout_GetPicture, which blocks while all the output's pictures are
// queued. Owns one filter_sys_t per instance: the visualiser, the queue, the thread and the
// frame, all freed on Close, which logs how many pictures went to the output and how close to
// their dates (a picture VLC calls "too late to be displayed" that the plugin handed over ahead
// of its date was late in VLC's output, not in the plugin).
#define MODULE_NAME vorbel
#define MODULE_STRING "vorbel"

#include <vlc_common.h>

#include <vlc_aout.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>
#include <vlc_vout.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_feed.h"
#include "core/default_video.h"
#include "core/visualiser.h"
#include "vlc/draw_queue.h"
#include "vlc/frame_schedule.h"

namespace {

constexpr int DEFAULT_WIDTH = vorbel_core::DEFAULT_VIDEO_WIDTH; // pixels
constexpr int DEFAULT_HEIGHT = vorbel_core::DEFAULT_VIDEO_HEIGHT;
constexpr int DEFAULT_FPS = 30;   // frames a second
constexpr int DEFAULT_TRAILS = 0; // 0: every frame starts black
constexpr int MAX_FPS = 120;
// About ten seconds of items at 30 frames and 50 blocks a second. VLC hands audio over at most
// three seconds before it plays, so the queue fills only when the output stops taking
// pictures; dropping the oldest then bounds the memory.
constexpr size_t MAX_QUEUED_ITEMS = 1024;
// How long before its date a frame is drawn and handed to the output: ample for drawing and
// VLC's conversion, and short, since a seek or a pause leaves what the output holds to be
// shown from the old audio (VLC has no call to take back queued pictures).
constexpr mtime_t SHOW_AHEAD = CLOCK_FREQ / 10;

static_assert(CLOCK_FREQ == vorbel_vlc::DATE_UNITS_PER_SECOND,
              "the frame schedule dates frames in VLC's clock units");

} // namespace

// One instance's state. Written by Open and Close; while the draw thread runs, both read the
// audio's format (channels, kept, rate), the filter callbacks touch only schedule,
// samples_heard and queue (and Drain reads last_date), and the thread only the rest, which
// Close reads once the thread has ended.
struct filter_sys_t {
    std::unique_ptr<vorbel_core::Visualiser> visualiser;
    std::string profile;                       // the profile file the switches come from
    unsigned channels = 0, kept = 0, rate = 0; // of VLC's audio, and of it the channels queued
    vorbel_vlc::DrawQueue queue{MAX_QUEUED_ITEMS};
    std::unique_ptr<vorbel_vlc::FrameSchedule> schedule;
    uint64_t samples_heard = 0; // since Open, flushes included: the module's clock
    vout_thread_t *vout = nullptr;
    std::vector<uint32_t> frame; // width x height 0x00RRGGBB words, kept for trails
    int width = 0, height = 0, trails = 0;
    mtime_t frame_length = 0;                       // microseconds
    std::atomic<mtime_t> last_date{VLC_TS_INVALID}; // of the newest picture handed to the output
    uint64_t handed = 0;                            // pictures handed to the output
    uint64_t handed_late = 0;                       // of them, handed over after their date
    mtime_t least_ahead = std::numeric_limits<mtime_t>::max(); // the smallest date - handover time
    vlc_thread_t thread;
};

namespace {

// Copies the frame into the picture's first plane, row by row: its pitch may be wider.
void CopyFrameToPicture(const filter_sys_t *sys, picture_t *picture)
{
    const plane_t &plane = picture->p[0];
    const int rows = std::min(sys->height, plane.i_visible_lines);
    const size_t row_bytes = std::min<size_t>(sys->width * sizeof(uint32_t), plane.i_pitch);
    for (int y = 0; y < rows; y++)
        std::memcpy(plane.p_pixels + static_cast<size_t>(y) * plane.i_pitch,
                    sys->frame.data() + static_cast<size_t>(y) * sys->width, row_bytes);
}

// Draws the frame that ends the run's audio and queues it on the video output.
void ShowFrame(filter_sys_t *sys, const vorbel_vlc::RunHeader &run)
{
    sys->visualiser->DrawFrame(sys->frame.data(), sys->width, sys->height, sys->width, sys->trails,
                               run.host_word);
    // Waits while every picture of the output is queued for display.
    picture_t *picture = vout_GetPicture(sys->vout);
    if (picture == nullptr)
        return;
    CopyFrameToPicture(sys, picture);
    picture->date = run.date;
    picture->b_progressive = true;
    const mtime_t ahead = run.date - mdate();
    vout_PutPicture(sys->vout, picture);
    sys->last_date = run.date;
    sys->handed++;
    sys->handed_late += ahead < 0;
    sys->least_ahead = std::min(sys->least_ahead, ahead);
}

// Returns the moment a frame of this date is drawn, on the queue's clock; VLC's dates count
// microseconds of the same monotonic clock.
std::chrono::steady_clock::time_point DrawTime(mtime_t date)
{
    return std::chrono::steady_clock::now() +
           std::chrono::microseconds(date - SHOW_AHEAD - mdate());
}

// Runs the draw thread: takes the queued work in order until Close stops the queue, and draws
// each frame shortly before its date unless a flush makes it stale. It is never cancelled, so
// that it never dies inside VLC's picture pool holding the pool's lock.
void *RunDrawThread(void *data)
{
    filter_sys_t *sys = static_cast<filter_sys_t *>(data);
    const int cancel_state = vlc_savecancel();
    bool flushed = false;
    while (block_t *run = sys->queue.Pop(&flushed)) {
        if (flushed)
            sys->visualiser->FlushAudio();
        sys->visualiser->PushInterleaved(vorbel_vlc::SamplesOf(run), run->i_nb_samples,
                                         static_cast<int>(sys->kept), static_cast<int>(sys->rate));
        const vorbel_vlc::RunHeader header = vorbel_vlc::HeaderOf(run);
        block_Release(run);
        if (header.ends_frame && sys->queue.WaitUntil(DrawTime(header.date)))
            ShowFrame(sys, header);
    }
    vlc_restorecancel(cancel_state);
    return nullptr;
}

// Queues a block's audio cut at the frame ends it holds (FrameSchedule::CutBlock); each frame
// is dated by the block's timestamp, VLC's time for its first sample to play, plus the time of
// the frame's last sample within the block.
block_t *Filter(filter_t *filter, block_t *block)
{
    filter_sys_t *sys = filter->p_sys;
    const float *samples = reinterpret_cast<const float *>(block->p_buffer);
    const mtime_t start = block->i_pts != VLC_TS_INVALID ? block->i_pts : mdate();
    for (const vorbel_vlc::BlockRun &run : sys->schedule->CutBlock(block->i_nb_samples, start)) {
        vorbel_vlc::RunHeader header;
        header.ends_frame = run.ends_frame;
        header.date = run.date;
        sys->samples_heard += run.count;
        // Wraps after 49 days, as the module's clock word does.
        header.host_word = static_cast<uint32_t>(sys->samples_heard * 1000 / sys->rate);
        sys->queue.Push(vorbel_vlc::NewRun(header, samples + run.offset * sys->channels, run.count,
                                           sys->channels, sys->kept));
    }
    return block;
}

// Forgets the audio and frames not yet drawn (a seek): the window reads as silence and the
// schedule starts anew with the next block.
void Flush(filter_t *filter)
{
    filter_sys_t *sys = filter->p_sys;
    sys->queue.Flush();
    sys->schedule->Restart();
}

// Shows the frames of the stream's last audio before VLC closes the output: waits until the
// draw thread has handed them all over and the last one's date has come, as an audio output
// plays its last samples before its drain returns. The wait is capped in case of a stray date.
block_t *Drain(filter_t *filter)
{
    filter_sys_t *sys = filter->p_sys;
    sys->queue.WaitUntilIdle();
    const mtime_t last = sys->last_date;
    if (last != VLC_TS_INVALID)
        mwait(std::min(last + sys->frame_length, mdate() + AOUT_MAX_ADVANCE_TIME));
    return nullptr;
}

// Returns the profile option, or the profile the vorbel command uses when it is empty.
std::string ProfileOption(filter_t *filter)
{
    char *value = var_InheritString(filter, "vorbel-profile");
    std::string path = value != nullptr ? value : "";
    free(value);
    return path.empty() ? vorbel_core::DefaultProfilePath() : path;
}

// Asks VLC for a video output of the frame's size in RGB32, whose default masks make a
// native 0x00RRGGBB word a pixel (BGRx bytes on this little-endian target).
vout_thread_t *RequestVout(filter_t *filter, int width, int height, int fps)
{
    video_format_t format;
    video_format_Init(&format, VLC_CODEC_RGB32);
    format.i_width = format.i_visible_width = static_cast<unsigned>(width);
    format.i_height = format.i_visible_height = static_cast<unsigned>(height);
    format.i_sar_num = format.i_sar_den = 1;
    format.i_frame_rate = static_cast<unsigned>(fps);
    format.i_frame_rate_base = 1;
    format.i_rmask = 0x00FF0000;
    format.i_gmask = 0x0000FF00;
    format.i_bmask = 0x000000FF;
    return aout_filter_RequestVout(filter, nullptr, &format);
}

// Loads and starts the instance's module copy; logs and returns nullptr on failure.
std::unique_ptr<vorbel_core::Visualiser> StartVisualiser(filter_t *filter,
                                                         const std::string &profile)
{
    std::string error;
    std::unique_ptr<vorbel_core::Visualiser> visualiser =
        vorbel_core::Visualiser::Create(std::string(), &error);
    if (!visualiser) {
        msg_Err(filter, "%s", error.c_str());
        return nullptr;
    }
    msg_Dbg(filter, "module %s, profile %s, %u channels at %u Hz",
            vorbel_core::DefaultModulePath().c_str(), profile.c_str(),
            aout_FormatNbChannels(&filter->fmt_in.audio), filter->fmt_in.audio.i_rate);
    const std::string problem = visualiser->Start(profile);
    if (!problem.empty())
        msg_Warn(filter, "cannot read the profile %s: %s; every switch starts on", profile.c_str(),
                 problem.c_str());
    return visualiser;
}

// Returns whether the filter's input is audio the visualisation can follow.
bool CanFollow(filter_t *filter)
{
    const audio_format_t &audio = filter->fmt_in.audio;
    // The rates the core analyses from.
    const unsigned min_rate = vorbel_core::FEED_MIN_RATE, max_rate = vorbel_core::FEED_MAX_RATE;
    if (aout_FormatNbChannels(&audio) == 0 || audio.i_rate < min_rate || audio.i_rate > max_rate) {
        msg_Err(filter, "cannot follow %u channels at %u Hz", aout_FormatNbChannels(&audio),
                audio.i_rate);
        return false;
    }
    return true;
}

// Reads the options into a new instance state and loads the module; nullptr on failure.
std::unique_ptr<filter_sys_t> CreateState(filter_t *filter)
{
    std::unique_ptr<filter_sys_t> sys(new filter_sys_t);
    sys->width = static_cast<int>(var_InheritInteger(filter, "vorbel-width"));
    sys->height = static_cast<int>(var_InheritInteger(filter, "vorbel-height"));
    sys->trails = static_cast<int>(var_InheritInteger(filter, "vorbel-trails"));
    const int fps = static_cast<int>(var_InheritInteger(filter, "vorbel-fps"));
    sys->profile = ProfileOption(filter);
    sys->channels = aout_FormatNbChannels(&filter->fmt_in.audio);
    sys->kept = std::min(sys->channels, 2u);
    sys->rate = filter->fmt_in.audio.i_rate;
    sys->visualiser = StartVisualiser(filter, sys->profile);
    if (!sys->visualiser)
        return nullptr;
    sys->schedule.reset(new vorbel_vlc::FrameSchedule(sys->rate, static_cast<uint32_t>(fps)));
    sys->frame.assign(static_cast<size_t>(sys->width) * sys->height, 0);
    sys->frame_length = CLOCK_FREQ / fps;
    sys->vout = RequestVout(filter, sys->width, sys->height, fps);
    if (sys->vout == nullptr) {
        msg_Err(filter, "no video output for %dx%d frames", sys->width, sys->height);
        return nullptr;
    }
    return sys;
}

int Open(vlc_object_t *object)
{
    filter_t *filter = reinterpret_cast<filter_t *>(object);
    if (!CanFollow(filter))
        return VLC_EGENERIC;
    std::unique_ptr<filter_sys_t> sys = CreateState(filter);
    if (!sys)
        return VLC_EGENERIC;
    if (vlc_clone(&sys->thread, RunDrawThread, sys.get(), VLC_THREAD_PRIORITY_LOW) != 0) {
        aout_filter_RequestVout(filter, sys->vout, nullptr);
        return VLC_ENOMEM;
    }
    filter->fmt_in.audio.i_format = VLC_CODEC_FL32;
    aout_FormatPrepare(&filter->fmt_in.audio);
    filter->fmt_out.audio = filter->fmt_in.audio;
    filter->pf_audio_filter = Filter;
    filter->pf_flush = Flush;
    filter->pf_audio_drain = Drain;
    filter->p_sys = sys.release();
    return VLC_SUCCESS;
}

// Stops the draw thread, gives the video output back and writes the profile's missing keys.
void Close(vlc_object_t *object)
{
    filter_t *filter = reinterpret_cast<filter_t *>(object);
    std::unique_ptr<filter_sys_t> sys(filter->p_sys);
    sys->queue.Stop();
    vlc_join(sys->thread, nullptr);
    aout_filter_RequestVout(filter, sys->vout, nullptr);
    sys->visualiser->SaveSettings(sys->profile);
    if (sys->handed == 0)
        msg_Dbg(filter, "handed 0 pictures to the video output");
    else
        msg_Dbg(filter,
                "handed %llu pictures to the video output, %llu of them after their date; "
                "the least time ahead of a date: %lld ms",
                static_cast<unsigned long long>(sys->handed),
                static_cast<unsigned long long>(sys->handed_late),
                static_cast<long long>(sys->least_ahead / 1000));
    if (sys->queue.DroppedCount() > 0)
        msg_Dbg(filter, "dropped %llu queued items the output did not take in time",
                static_cast<unsigned long long>(sys->queue.DroppedCount()));
}

} // namespace

// The option texts of VLC's preferences and --help (an out-of-tree plugin has no translation
// domain, so they are plain strings).
#define WIDTH_TEXT "Width"
#define WIDTH_LONGTEXT "Width of the visualisation in pixels."
#define HEIGHT_TEXT "Height"
#define HEIGHT_LONGTEXT "Height of the visualisation in pixels."
#define FPS_TEXT "Frame rate"
#define FPS_LONGTEXT                                                                               \
    "Frames drawn per second of audio. Each frame shows the newest 512 samples of the "            \
    "audio up to the moment it is shown."
#define TRAILS_TEXT "Trails"
#define TRAILS_LONGTEXT                                                                            \
    "0 starts every frame black; 1 to 255 fades the previous frame to that many 256ths "           \
    "of its brightness instead, leaving trails behind the spots."
#define PROFILE_TEXT "Profile file"
#define PROFILE_LONGTEXT                                                                           \
    "The file holding the three switches in its section [vorbel]: Blocky (opaque "                 \
    "squares instead of additive glow), Seasick and DynamicSize, each 1 (on) or 0 (off); "         \
    "a missing key reads as on and is written when playback stops. Empty: the profile "            \
    "of the vorbel command and the GStreamer element, ~/.config/vorbel/vorbel.ini, "               \
    "which \"vorbel config set Blocky off\" edits."

// VLC's descriptor macros read as a list, one call a line, which clang-format cannot see;
// the list ends the file, so formatting stays off to its end.
// clang-format off
vlc_module_begin()
    set_shortname("vorbel")
    set_description("vorbel visualisation")
    set_help("A tube of glowing spots that follows the waveform and loudness of the music.")
    set_category(CAT_AUDIO)
    set_subcategory(SUBCAT_AUDIO_VISUAL)
    set_capability("visualization", 0)
    add_integer_with_range("vorbel-width", DEFAULT_WIDTH, vorbel_core::MIN_VIDEO_SIDE,
                           vorbel_core::MAX_VIDEO_SIDE, WIDTH_TEXT, WIDTH_LONGTEXT, false)
    add_integer_with_range("vorbel-height", DEFAULT_HEIGHT, vorbel_core::MIN_VIDEO_SIDE,
                           vorbel_core::MAX_VIDEO_SIDE, HEIGHT_TEXT, HEIGHT_LONGTEXT, false)
    add_integer_with_range("vorbel-fps", DEFAULT_FPS, 1, MAX_FPS, FPS_TEXT, FPS_LONGTEXT, false)
    add_integer_with_range("vorbel-trails", DEFAULT_TRAILS, 0, vorbel_core::MAX_TRAILS,
                           TRAILS_TEXT, TRAILS_LONGTEXT, false)
    add_loadfile("vorbel-profile", "", PROFILE_TEXT, PROFILE_LONGTEXT, false)
    set_callbacks(Open, Close)
    add_shortcut("vorbel")
vlc_module_end()
