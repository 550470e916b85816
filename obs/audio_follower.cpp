// obs/audio_follower.cpp - attaches a visualiser to another source's audio. OBS hands a capture
// callback each block the source outputs, converted to OBS's own format (planar floats at the
// output's rate and channel count), on its audio thread; the visualiser buffers it under its
// own lock, so the callback only passes it on.
#include "obs/audio_follower.h"

#include "obs/plugin_log.h"

#include <utility>

namespace {

// Output channel 1 holds the first desktop audio device in OBS Studio; its name is translated,
// so the channel, not the name, finds it.
constexpr uint32_t DESKTOP_AUDIO_CHANNEL = 1;

// Returns a new reference to the source to follow, or nullptr when it does not exist (yet) or
// is removed.
obs_source_t *find_source(const std::string &wanted)
{
    obs_source_t *source = wanted.empty() ? obs_get_output_source(DESKTOP_AUDIO_CHANNEL)
                                          : obs_get_source_by_name(wanted.c_str());
    if (source && obs_source_removed(source)) {
        obs_source_release(source);
        return nullptr;
    }
    return source;
}

} // namespace

AudioFollower::AudioFollower(vorbel_core::Visualiser &visualiser, obs_source_t *owner)
    : visualiser_(visualiser), owner_(owner)
{
}

AudioFollower::~AudioFollower()
{
    detach();
    obs_weak_source_release(found_);
}

void AudioFollower::follow(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = name;
}

// Only a weak reference crosses to the draw thread: a source removed from OBS goes away at once.
void AudioFollower::look_up()
{
    std::string wanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = wanted_;
    }
    obs_source_t *source = find_source(wanted);
    obs_weak_source_t *found = obs_source_get_weak_source(source);
    obs_source_release(source);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(found_, found);
        looked_up_ = wanted;
    }
    obs_weak_source_release(found);
}

void AudioFollower::refresh()
{
    std::string wanted;
    obs_source_t *found = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = looked_up_;
        found = obs_weak_source_get_source(found_);
    }
    if (attached_ && found && obs_weak_source_references_source(attached_, found)) {
        obs_source_release(found);
        return;
    }
    detach();
    if (!found) {
        log_missing(wanted);
        return;
    }
    missing_logged_ = false;
    obs_source_add_audio_capture_callback(found, capture, this);
    attached_ = obs_source_get_weak_source(found);
    obs_source_release(found);
}

// Says once per absence (it never existed, or it went away) which source is missing; refresh
// runs every frame, so a line each time would flood the log.
void AudioFollower::log_missing(const std::string &wanted)
{
    if (missing_logged_ && missing_ == wanted)
        return;
    missing_logged_ = true;
    missing_ = wanted;
    const char *owner = obs_source_get_name(owner_);
    if (wanted.empty())
        VORBEL_OBS_LOG(LOG_INFO,
                       "'%s' follows desktop audio, which has no device; it draws silence "
                       "until one is set",
                       owner);
    else
        VORBEL_OBS_LOG(LOG_INFO,
                       "'%s' follows '%s', which does not exist; it draws silence until a "
                       "source of that name appears",
                       owner, wanted.c_str());
}

void AudioFollower::detach()
{
    if (!attached_)
        return;
    // A source that is already destroyed has no callbacks left to remove.
    obs_source_t *source = obs_weak_source_get_source(attached_);
    if (source) {
        obs_source_remove_audio_capture_callback(source, capture, this);
        obs_source_release(source);
    }
    obs_weak_source_release(attached_);
    attached_ = nullptr;
    // What the old source left in the window would stay on screen until new audio came.
    visualiser_.FlushAudio();
}

void AudioFollower::capture(void *param, obs_source_t *, const audio_data *audio, bool muted)
{
    auto *self = static_cast<AudioFollower *>(param);
    if (muted) {
        self->visualiser_.FlushAudio();
        return;
    }
    audio_t *output = obs_get_audio();
    const int channels = static_cast<int>(audio_output_get_channels(output));
    const int rate = static_cast<int>(audio_output_get_sample_rate(output));
    const float *planes[MAX_AV_PLANES];
    for (int c = 0; c < channels && c < MAX_AV_PLANES; ++c)
        planes[c] = reinterpret_cast<const float *>(audio->data[c]);
    self->visualiser_.PushPlanar(planes, audio->frames, channels, rate);
}
