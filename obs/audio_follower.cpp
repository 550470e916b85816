// obs/audio_follower.cpp - attaches a visualiser to another source's audio. OBS hands a capture
// callback each block the source outputs, converted to OBS's own format (planar floats at the
// output's rate and channel count), on its audio thread; the visualiser buffers it under its
// own lock, so the callback only passes it on.
#include "obs/audio_follower.h"

namespace {

// Output channel 1 holds the first desktop audio device in OBS Studio; its name is translated,
// so the channel, not the name, finds it.
constexpr uint32_t DESKTOP_AUDIO_CHANNEL = 1;

// Returns a new reference to the source to follow, or nullptr when it does not exist (yet).
obs_source_t *find_source(const std::string &wanted)
{
    if (wanted.empty())
        return obs_get_output_source(DESKTOP_AUDIO_CHANNEL);
    return obs_get_source_by_name(wanted.c_str());
}

} // namespace

AudioFollower::AudioFollower(vorbel_core::Visualiser &visualiser, obs_source_t *owner)
    : visualiser_(visualiser), owner_(owner)
{
}

AudioFollower::~AudioFollower()
{
    detach();
}

void AudioFollower::follow(const std::string &name)
{
    std::lock_guard<std::mutex> lock(wanted_mutex_);
    wanted_ = name;
}

bool AudioFollower::is_wanted(obs_source_t *source, const std::string &wanted) const
{
    if (obs_source_removed(source))
        return false;
    if (!wanted.empty())
        return wanted == obs_source_get_name(source);
    obs_source_t *desktop = obs_get_output_source(DESKTOP_AUDIO_CHANNEL);
    obs_source_release(desktop);
    return desktop == source;
}

void AudioFollower::refresh()
{
    std::string wanted;
    {
        std::lock_guard<std::mutex> lock(wanted_mutex_);
        wanted = wanted_;
    }
    if (attached_) {
        obs_source_t *source = obs_weak_source_get_source(attached_);
        const bool keep = source && is_wanted(source, wanted);
        obs_source_release(source);
        if (keep)
            return;
        detach();
    }
    obs_source_t *source = find_source(wanted);
    if (!source) {
        log_missing(wanted);
        return;
    }
    missing_logged_ = false;
    obs_source_add_audio_capture_callback(source, capture, this);
    attached_ = obs_source_get_weak_source(source);
    obs_source_release(source);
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
        blog(LOG_INFO,
             "[vorbel-obs] '%s' follows desktop audio, which has no device; it draws silence "
             "until one is set",
             owner);
    else
        blog(LOG_INFO,
             "[vorbel-obs] '%s' follows '%s', which does not exist; it draws silence until a "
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
