// kodi/vorbel_kodi.cpp - the Kodi music visualisation "vorbel visualisation"
// (visualization.vorbel): Kodi's calls translated into the core's.
//
// Kodi makes one instance while a visualisation is shown and calls it on its render thread
// (Start with the stream's format, Render once per screen refresh, Stop when the visualisation
// closes), and on its audio engine's thread AudioData with blocks of interleaved float samples
// as they play. The instance owns a
// vorbel_core::Visualiser (a private copy of the vorbel.svp beside the add-on's library), the
// pacer that hands it Kodi's audio blocks as they play (kodi/audio_pacer.h), the frame it draws
// into at the visualisation's size (kept for trails), and the texture that shows the frame
// (kodi/frame_texture.h). The three switches and trails are the add-on's
// settings (resources/settings.xml); the switches are written into the profile vorbel.ini in
// the add-on's data folder, which the module reads.
#include <kodi/addon-instance/Visualization.h>

#include "core/audio_feed.h"
#include "core/default_video.h"
#include "core/visualiser.h"
#include "kodi/audio_pacer.h"
#include "kodi/frame_texture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *PROFILE_FILE_NAME = "vorbel.ini";
constexpr const char *TRAILS_SETTING = "trails";
// The settings of the switches carry the module's names (resources/settings.xml,
// vorbel_core::ProfileSwitchName); each is on by default, as a fresh profile reads.

// Returns a side of the visualisation's area as a frame side the core draws.
int FrameSide(int side)
{
    return std::clamp<int>(side, vorbel_core::MIN_VIDEO_SIDE, vorbel_core::MAX_VIDEO_SIDE);
}

// Returns the trails setting within the strengths the core takes.
int TrailsSetting(int value)
{
    return std::clamp<int>(value, 0, vorbel_core::MAX_TRAILS);
}

// Tells whether the add-on's setting names one of the module's switches.
bool IsSwitchSetting(const std::string &name)
{
    for (int index = 0; index < vorbel_core::PROFILE_SWITCH_COUNT; ++index)
        if (name == vorbel_core::ProfileSwitchName(index))
            return true;
    return false;
}

class VorbelVisualisation : public kodi::addon::CAddonBase,
                            public kodi::addon::CInstanceVisualization {
public:
    VorbelVisualisation();
    ~VorbelVisualisation() override;

    bool Start(int channels, int samples_per_second, int bits_per_sample,
               const std::string &song) override;
    void Stop() override;
    void AudioData(const float *samples, size_t count) override;
    void Render() override;
    ADDON_STATUS SetSetting(const std::string &name,
                            const kodi::addon::CSettingValue &value) override;

private:
    void WriteSwitch(const char *key, bool on);
    void PushPlayedAudio();

    std::unique_ptr<vorbel_core::Visualiser> visualiser_;
    AudioPacer pacer_;
    std::vector<float> played_; // the audio the pacer released for this frame
    std::string profile_;
    // Of the stream; 0 while none the core can follow. AudioData reads them on Kodi's audio thread.
    std::atomic<int> channels_{0}, rate_{0};
    uint64_t samples_heard_ = 0; // sample frames since Start: the module's clock
    int trails_ = 0;
    std::vector<uint32_t> frame_; // frame_width_ x frame_height_ words, kept for trails
    int frame_width_ = 0, frame_height_ = 0;
    FrameTexture texture_;
    bool texture_made_ = false, texture_failed_ = false;
};

VorbelVisualisation::VorbelVisualisation()
{
    std::string error;
    visualiser_ = vorbel_core::Visualiser::Create(std::string(), &error);
    if (!visualiser_) {
        kodi::Log(ADDON_LOG_ERROR, "vorbel: %s", error.c_str());
        return;
    }
    profile_ = kodi::addon::GetUserPath(PROFILE_FILE_NAME);
    for (int index = 0; index < vorbel_core::PROFILE_SWITCH_COUNT; ++index) {
        const char *key = vorbel_core::ProfileSwitchName(index);
        WriteSwitch(key, kodi::addon::GetSettingBoolean(key, true));
    }
    trails_ = TrailsSetting(kodi::addon::GetSettingInt(TRAILS_SETTING, 0));
    const std::string problem = visualiser_->Start(profile_);
    if (!problem.empty())
        kodi::Log(ADDON_LOG_WARNING,
                  "vorbel: cannot read the profile %s: %s; every switch starts on",
                  profile_.c_str(), problem.c_str());
    kodi::Log(ADDON_LOG_DEBUG, "vorbel: module %s, profile %s", visualiser_->ModulePath().c_str(),
              profile_.c_str());
}

// Writes the profile's missing keys, as every host does when its visualisation closes.
VorbelVisualisation::~VorbelVisualisation()
{
    if (texture_made_)
        texture_.Destroy();
    if (visualiser_)
        visualiser_->SaveSettings(profile_);
}

bool VorbelVisualisation::Start(int channels, int samples_per_second, int, const std::string &)
{
    const bool followed = channels >= 1 && channels <= vorbel_core::FEED_MAX_CHANNELS &&
                          samples_per_second >= vorbel_core::FEED_MIN_RATE &&
                          samples_per_second <= vorbel_core::FEED_MAX_RATE;
    if (!followed)
        kodi::Log(ADDON_LOG_WARNING, "vorbel: cannot follow %d channels at %d Hz; drawing silence",
                  channels, samples_per_second);
    channels_ = followed ? channels : 0;
    rate_ = followed ? samples_per_second : 0;
    samples_heard_ = 0;
    pacer_.Start(channels_, rate_);
    if (visualiser_)
        visualiser_->FlushAudio();
    return true;
}

void VorbelVisualisation::Stop()
{
    pacer_.Start(channels_, rate_);
    if (visualiser_)
        visualiser_->FlushAudio();
}

void VorbelVisualisation::AudioData(const float *samples, size_t count)
{
    const int channels = channels_;
    if (!visualiser_ || channels == 0 || samples == nullptr)
        return;
    pacer_.Append(samples, count / static_cast<size_t>(channels));
}

// Pushes the audio that has played since the frame before.
void VorbelVisualisation::PushPlayedAudio()
{
    const int channels = channels_, rate = rate_;
    if (channels == 0)
        return;
    pacer_.Release(AudioPacer::Clock::now(), &played_);
    const size_t frames = played_.size() / static_cast<size_t>(channels);
    if (frames == 0)
        return;
    visualiser_->PushInterleaved(played_.data(), frames, channels, rate);
    samples_heard_ += frames;
}

void VorbelVisualisation::Render()
{
    if (!visualiser_ || texture_failed_)
        return;
    if (!texture_made_) {
        texture_made_ = texture_.Create();
        texture_failed_ = !texture_made_;
        if (texture_failed_)
            return;
    }
    PushPlayedAudio();
    const int width = FrameSide(Width()), height = FrameSide(Height());
    if (width != frame_width_ || height != frame_height_) {
        frame_.assign(static_cast<size_t>(width) * height, 0);
        frame_width_ = width;
        frame_height_ = height;
    }
    // Wraps after 49 days, as the module's clock word does.
    const int rate = rate_;
    const uint32_t host_word =
        rate > 0 ? static_cast<uint32_t>(samples_heard_ * 1000 / static_cast<uint64_t>(rate)) : 0;
    visualiser_->DrawFrame(frame_.data(), width, height, width, trails_, host_word);
    texture_.Show(frame_.data(), width, height);
}

ADDON_STATUS VorbelVisualisation::SetSetting(const std::string &name,
                                             const kodi::addon::CSettingValue &value)
{
    if (name == TRAILS_SETTING) {
        trails_ = TrailsSetting(value.GetInt());
    } else if (IsSwitchSetting(name) && visualiser_) {
        WriteSwitch(name.c_str(), value.GetBoolean());
        visualiser_->ReloadSettings(profile_);
    }
    return ADDON_STATUS_OK;
}

// Writes one switch into the profile through the module's own profile code.
void VorbelVisualisation::WriteSwitch(const char *key, bool on)
{
    if (!vorbel_core::WriteProfileSwitch(profile_, key, on))
        kodi::Log(ADDON_LOG_WARNING, "vorbel: cannot write %s into %s", key, profile_.c_str());
}

} // namespace

ADDONCREATOR(VorbelVisualisation)
