// obs/vorbel_source.cpp - the source "vorbel visualisation": OBS's calls translated into the
// core's. Each source owns a visualiser (a private copy of the module, so two sources draw
// independently), the audio follower that feeds it, its profile file, and the frame thread
// that draws into a BGRX frame of its own and hands it to OBS as asynchronous video while the
// source is shown anywhere. OBS calls create, update, get_properties and destroy on its UI
// thread, show, hide and the tick callback on its graphics thread.
#include "obs/vorbel_source.h"

#include "core/default_video.h"
#include "core/visualiser.h"
#include "obs/audio_follower.h"
#include "obs/frame_thread.h"
#include "obs/plugin_log.h"
#include "obs/source_profile.h"

#include <util/platform.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr const char *SOURCE_ID = "vorbel_source";
constexpr const char *AUDIO_SOURCE_KEY = "audio_source";
constexpr const char *WIDTH_KEY = "width";
constexpr const char *HEIGHT_KEY = "height";
constexpr const char *TRAILS_KEY = "trails";
constexpr int DEFAULT_WIDTH = vorbel_core::DEFAULT_VIDEO_WIDTH;
constexpr int DEFAULT_HEIGHT = vorbel_core::DEFAULT_VIDEO_HEIGHT;
constexpr int MIN_SIDE = vorbel_core::MIN_VIDEO_SIDE, MAX_SIDE = vorbel_core::MAX_VIDEO_SIDE;
constexpr int MAX_TRAILS = vorbel_core::MAX_TRAILS;
constexpr uint64_t NS_PER_MS = 1000000;

// What the frame thread reads of the settings, once per frame.
struct FrameSettings {
    int width = DEFAULT_WIDTH;
    int height = DEFAULT_HEIGHT;
    int trails = 0; // 0 clears each frame; 1..255 fade the last one
};

// The first frame of a show, put out by OBS's graphics thread (see hand_on_first_frame).
struct FirstFrame {
    std::mutex mutex;
    bool awaited = false;         // the show's first frame is not out yet, under mutex
    std::vector<uint32_t> pixels; // the newest frame drawn meanwhile, or empty, under mutex
    FrameSettings size;           // the size pixels has, under mutex
    uint64_t timestamp = 0;       // when pixels was drawn, under mutex
};

struct VorbelSource {
    obs_source_t *source = nullptr;
    std::string profile_id;
    std::string profile_path;
    std::unique_ptr<vorbel_core::Visualiser> visualiser;
    std::unique_ptr<AudioFollower> follower;
    ProfileSwitches switches; // UI thread only
    std::mutex settings_mutex;
    FrameSettings settings;       // under settings_mutex
    std::vector<uint32_t> pixels; // the frame thread's frame, width x height words
    FrameSettings drawn;          // the size pixels has, frame thread only
    uint64_t start_ns = 0;
    FirstFrame first;
    std::unique_ptr<FrameThread> thread; // stopped first on destroy
};

int clamp_side(long long value)
{
    return static_cast<int>(value < MIN_SIDE ? MIN_SIDE : value > MAX_SIDE ? MAX_SIDE : value);
}

// Hands OBS a BGRX frame, which it copies.
void output_frame(obs_source_t *source, std::vector<uint32_t> &pixels, FrameSettings size,
                  uint64_t timestamp)
{
    obs_source_frame frame = {};
    frame.data[0] = reinterpret_cast<uint8_t *>(pixels.data());
    frame.linesize[0] = static_cast<uint32_t>(size.width) * 4;
    frame.width = static_cast<uint32_t>(size.width);
    frame.height = static_cast<uint32_t>(size.height);
    frame.format = VIDEO_FORMAT_BGRX;
    frame.full_range = true;
    frame.timestamp = timestamp;
    obs_source_output_video(source, &frame);
}

// Keeps the frame for the graphics thread while a show's first frame is awaited; true if kept.
bool keep_first_frame(VorbelSource *self, uint64_t timestamp)
{
    std::lock_guard<std::mutex> lock(self->first.mutex);
    if (!self->first.awaited)
        return false;
    self->first.pixels = self->pixels;
    self->first.size = self->drawn;
    self->first.timestamp = timestamp;
    return true;
}

// Draws one frame on the frame thread and hands it to OBS, which copies it.
void draw_frame(VorbelSource *self)
{
    self->follower->refresh();
    FrameSettings now;
    {
        std::lock_guard<std::mutex> lock(self->settings_mutex);
        now = self->settings;
    }
    // A new size starts from black: trails of a frame of another shape would be noise.
    if (now.width != self->drawn.width || now.height != self->drawn.height || self->pixels.empty())
        self->pixels.assign(static_cast<size_t>(now.width) * now.height, 0);
    self->drawn = now;
    // NOTE: the host word is the time since the source was made, in ms, wrapping after 49 days.
    const uint64_t frame_ns = os_gettime_ns();
    const auto ms = static_cast<uint32_t>((frame_ns - self->start_ns) / NS_PER_MS);
    self->visualiser->DrawFrame(self->pixels.data(), now.width, now.height, now.width, now.trails,
                                ms);
    if (!keep_first_frame(self, frame_ns))
        output_frame(self->source, self->pixels, now, frame_ns);
}

// Picks up on the frame thread as a show begins: the audio kept while hidden becomes the window
// the first frame is drawn from, so it shows the music of now.
void resume_drawing(VorbelSource *self)
{
    self->visualiser->ResumeAudio();
    std::lock_guard<std::mutex> lock(self->first.mutex);
    self->first.awaited = true;
}

// Leaves nothing of the last frame for the next show: OBS would show it again until a new
// frame came, and trails would fade it into the new ones. Hidden, the audio is only kept, not
// resampled.
void pause_drawing(VorbelSource *self)
{
    self->visualiser->PauseAudio();
    self->pixels.clear();
    {
        std::lock_guard<std::mutex> lock(self->first.mutex);
        self->first.awaited = false;
        self->first.pixels.clear();
    }
    obs_source_output_video(self->source, nullptr);
}

// Puts out a show's first frame on OBS's graphics thread, before OBS ticks the sources. As soon
// as an asynchronous source has a frame, OBS draws the texture it holds, and it loads the frame
// into that texture only after the source's next tick: a first frame put out after the tick but
// before that video frame's render would show the picture from before the hide, at its old size,
// for one video frame. Later frames find the texture loaded.
void hand_on_first_frame(VorbelSource *self)
{
    std::lock_guard<std::mutex> lock(self->first.mutex);
    if (!self->first.awaited || self->first.pixels.empty())
        return;
    output_frame(self->source, self->first.pixels, self->first.size, self->first.timestamp);
    self->first.awaited = false;
    self->first.pixels.clear();
}

// Runs on OBS's graphics thread at the start of each video frame. The follower looks sources up
// here: libobs stops that thread before it frees its output channels on the way out, while the
// frame thread draws on until the source is destroyed. A tick callback runs before libobs locks
// its list of sources to tick them, which a source's own video_tick runs under and which
// libobs's rendering takes while it holds the output channels.
void tick(void *data, float)
{
    auto *self = static_cast<VorbelSource *>(data);
    self->follower->look_up();
    hand_on_first_frame(self);
}

// Takes over the settings the frame thread and the audio follower read.
void apply_settings(VorbelSource *self, obs_data_t *settings)
{
    FrameSettings next;
    next.width = clamp_side(obs_data_get_int(settings, WIDTH_KEY));
    next.height = clamp_side(obs_data_get_int(settings, HEIGHT_KEY));
    const long long trails = obs_data_get_int(settings, TRAILS_KEY);
    next.trails = static_cast<int>(trails < 0 ? 0 : trails > MAX_TRAILS ? MAX_TRAILS : trails);
    {
        std::lock_guard<std::mutex> lock(self->settings_mutex);
        self->settings = next;
    }
    self->follower->follow(obs_data_get_string(settings, AUDIO_SOURCE_KEY));
}

const char *vorbel_source_get_name(void *)
{
    return obs_module_text("VorbelSource");
}

void *vorbel_source_create(obs_data_t *settings, obs_source_t *source)
{
    // The module beside this plugin, else the installed one; the error names both.
    std::string error;
    std::unique_ptr<vorbel_core::Visualiser> visualiser =
        vorbel_core::Visualiser::Create(std::string(), &error);
    if (!visualiser) {
        VORBEL_OBS_LOG(LOG_ERROR, "%s", error.c_str());
        return nullptr;
    }
    VORBEL_OBS_LOG(LOG_INFO, "'%s' draws with %s", obs_source_get_name(source),
                   visualiser->ModulePath().c_str());
    auto *self = new VorbelSource;
    self->source = source;
    self->visualiser = std::move(visualiser);
    self->profile_id = claim_profile_id(settings);
    self->profile_path = profile_path_of(self->profile_id);
    if (self->profile_path.empty()) {
        self->profile_path = vorbel_core::DefaultProfilePath();
        VORBEL_OBS_LOG(LOG_WARNING, "OBS has no config folder; using the profile %s",
                       self->profile_path.c_str());
    }
    // The settings hold the switches the properties show; the profile follows them.
    self->switches.write_changed(self->profile_path, settings);
    const std::string problem = self->visualiser->Start(self->profile_path);
    if (!problem.empty())
        VORBEL_OBS_LOG(LOG_WARNING, "cannot read the profile %s: %s; every switch starts on",
                       self->profile_path.c_str(), problem.c_str());
    // The source starts hidden: OBS calls show once a view shows it.
    self->visualiser->PauseAudio();
    self->follower = std::make_unique<AudioFollower>(*self->visualiser, source);
    apply_settings(self, settings);
    // Found before the first tick callback, which the first show may come before.
    self->follower->look_up();
    obs_add_tick_callback(tick, self);
    // Every frame is the newest picture of the music: show it at once, do not queue it.
    obs_source_set_async_unbuffered(source, true);
    self->start_ns = os_gettime_ns();
    self->thread = std::make_unique<FrameThread>(FrameCalls{[self] { resume_drawing(self); },
                                                            [self] { draw_frame(self); },
                                                            [self] { pause_drawing(self); }});
    return self;
}

void vorbel_source_destroy(void *data)
{
    auto *self = static_cast<VorbelSource *>(data);
    obs_remove_tick_callback(tick, self);
    self->thread.reset();
    self->follower.reset();
    self->visualiser->SaveSettings(self->profile_path);
    release_profile_id(self->profile_id);
    delete self;
}

// Shown anywhere counts: the program, the preview, a projector, the properties' preview. OBS
// calls show as the first of them opens and hide as the last one closes (activate and
// deactivate would follow the program alone, and a source in the preview would stay blank).
void vorbel_source_show(void *data)
{
    static_cast<VorbelSource *>(data)->thread->set_shown(true);
}

void vorbel_source_hide(void *data)
{
    static_cast<VorbelSource *>(data)->thread->set_shown(false);
}

void vorbel_source_update(void *data, obs_data_t *settings)
{
    auto *self = static_cast<VorbelSource *>(data);
    if (self->switches.write_changed(self->profile_path, settings))
        self->visualiser->ReloadSettings(self->profile_path);
    apply_settings(self, settings);
}

void vorbel_source_get_defaults(obs_data_t *settings)
{
    obs_data_set_default_string(settings, AUDIO_SOURCE_KEY, "");
    obs_data_set_default_int(settings, WIDTH_KEY, DEFAULT_WIDTH);
    obs_data_set_default_int(settings, HEIGHT_KEY, DEFAULT_HEIGHT);
    obs_data_set_default_int(settings, TRAILS_KEY, 0);
    set_switch_defaults(settings);
}

bool add_audio_source(void *list, obs_source_t *source)
{
    if (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) {
        const char *name = obs_source_get_name(source);
        obs_property_list_add_string(static_cast<obs_property_t *>(list), name, name);
    }
    return true;
}

bool list_holds(obs_property_t *list, const char *value)
{
    const size_t count = obs_property_list_item_count(list);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(obs_property_list_item_string(list, i), value) == 0)
            return true;
    return false;
}

// Adds the list of audio sources: desktop audio, every source with audio, and the source
// named in the settings when it does not exist (yet), so opening the properties keeps it.
void add_audio_source_property(obs_properties_t *props, VorbelSource *self)
{
    obs_property_t *list =
        obs_properties_add_list(props, AUDIO_SOURCE_KEY, obs_module_text("AudioSource"),
                                OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_set_long_description(list, obs_module_text("AudioSource.Description"));
    obs_property_list_add_string(list, obs_module_text("DesktopAudio"), "");
    obs_enum_sources(add_audio_source, list);
    if (!self)
        return;
    obs_data_t *settings = obs_source_get_settings(self->source);
    const std::string wanted = obs_data_get_string(settings, AUDIO_SOURCE_KEY);
    obs_data_release(settings);
    if (!list_holds(list, wanted.c_str())) {
        const std::string label = wanted + obs_module_text("Missing");
        obs_property_list_add_string(list, label.c_str(), wanted.c_str());
    }
}

obs_properties_t *vorbel_source_get_properties(void *data)
{
    obs_properties_t *props = obs_properties_create();
    add_audio_source_property(props, static_cast<VorbelSource *>(data));
    obs_properties_add_int(props, WIDTH_KEY, obs_module_text("Width"), MIN_SIDE, MAX_SIDE, 1);
    obs_properties_add_int(props, HEIGHT_KEY, obs_module_text("Height"), MIN_SIDE, MAX_SIDE, 1);
    add_switch_properties(props);
    obs_property_t *trails = obs_properties_add_int_slider(
        props, TRAILS_KEY, obs_module_text("Trails"), 0, MAX_TRAILS, 1);
    obs_property_set_long_description(trails, obs_module_text("Trails.Description"));
    return props;
}

} // namespace

obs_source_info vorbel_source_info()
{
    obs_source_info info = {};
    info.id = SOURCE_ID;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.icon_type = OBS_ICON_TYPE_AUDIO_OUTPUT;
    info.get_name = vorbel_source_get_name;
    info.create = vorbel_source_create;
    info.destroy = vorbel_source_destroy;
    info.update = vorbel_source_update;
    info.show = vorbel_source_show;
    info.hide = vorbel_source_hide;
    info.get_defaults = vorbel_source_get_defaults;
    info.get_properties = vorbel_source_get_properties;
    return info;
}
