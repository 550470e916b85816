// audacious/vorbel_audacious.cpp - the Audacious visualisation "vorbel visualisation"
// (Visualization/vorbel.so): Audacious's calls translated into the core's.
//
// Audacious calls a visualisation on its main thread only: init when the plugin is enabled,
// get_qt_widget for the widget it docks into its window, render_multi_pcm with each 512 frames
// of interleaved float audio as they play, clear when playback stops or seeks, cleanup when it
// is disabled. The plugin owns a vorbel_core::Visualiser (a private copy of the vorbel.svp
// beside vorbel.so) and the widget, which has a frame drawn at every paint
// (audacious/frame_widget.h). The three switches live in the profile vorbel.ini in Audacious's
// config folder, which the plugin's preferences edit; trails are an Audacious setting
// ([vorbel] trails in Audacious's config).
#include <libaudcore/drct.h>
#include <libaudcore/i18n.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include "audacious/frame_widget.h"
#include "core/audio_feed.h"
#include "core/default_video.h"
#include "core/visualiser.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr const char *CONFIG_SECTION = "vorbel";
constexpr const char *TRAILS_KEY = "trails";
constexpr const char *PROFILE_FILE_NAME = "vorbel.ini";
constexpr int VIS_FRAMES = 512;      // sample frames in each render_multi_pcm
constexpr int FALLBACK_RATE = 44100; // Hz, while Audacious names no stream's rate
constexpr const char *const CONFIG_DEFAULTS[] = {TRAILS_KEY, "0", nullptr};

// The switches, by the module's names (vorbel_core::ProfileSwitchName), as the preferences
// show them.
constexpr int SWITCH_COUNT = vorbel_core::PROFILE_SWITCH_COUNT;

// The plugin's state, touched on Audacious's main thread only.
struct PluginState {
    std::unique_ptr<vorbel_core::Visualiser> visualiser;
    std::string profile;
    FrameWidget *widget = nullptr; // the docked widget, while Audacious shows it
    uint64_t samples_heard = 0;    // since the last clear: the module's clock
    int rate = FALLBACK_RATE;      // of the audio pushed last
    bool switch_on[SWITCH_COUNT] = {true, true, true}; // what the preferences show
} state;

// Returns the trails setting within the strengths the core takes.
int TrailsSetting()
{
    return std::clamp<int>(aud_get_int(CONFIG_SECTION, TRAILS_KEY), 0, vorbel_core::MAX_TRAILS);
}

// Reads the switches from the profile into the preferences (when they open).
void ReadSwitches()
{
    for (int i = 0; i < SWITCH_COUNT; i++)
        state.switch_on[i] =
            vorbel_core::ReadProfileSwitch(state.profile, vorbel_core::ProfileSwitchName(i)).on;
}

// Writes the preferences' switches into the profile and has the module read it again.
void WriteSwitches()
{
    for (int i = 0; i < SWITCH_COUNT; i++)
        if (!vorbel_core::WriteProfileSwitch(state.profile, vorbel_core::ProfileSwitchName(i),
                                             state.switch_on[i]))
            AUDWARN("vorbel: cannot write %s into %s\n", vorbel_core::ProfileSwitchName(i),
                    state.profile.c_str());
    if (state.visualiser)
        state.visualiser->ReloadSettings(state.profile);
}

// Draws the widget's frame from the newest audio.
void DrawWidgetFrame(uint32_t *pixels, int width, int height)
{
    if (!state.visualiser)
        return;
    // Wraps after 49 days, as the module's clock word does.
    const uint32_t host_word = static_cast<uint32_t>(state.samples_heard * 1000 / state.rate);
    state.visualiser->DrawFrame(pixels, width, height, width, TrailsSetting(), host_word);
}

// Returns the rate of the playing stream, or the fallback when Audacious names none the core
// takes.
int PlayingRate()
{
    int bitrate = 0, rate = 0, channels = 0;
    aud_drct_get_info(bitrate, rate, channels);
    const bool taken = rate >= vorbel_core::FEED_MIN_RATE && rate <= vorbel_core::FEED_MAX_RATE;
    return taken ? rate : FALLBACK_RATE;
}

// Audacious's preferences read and write the switches' booleans, then call WriteSwitches.
const PreferencesWidget SWITCH_WIDGETS[] = {
    WidgetLabel(N_("<b>Switches</b> (kept in vorbel.ini in Audacious's config folder)")),
    WidgetCheck(N_("Blocky: opaque squares drawn far to near instead of glowing spots"),
                WidgetBool(state.switch_on[0], WriteSwitches)),
    WidgetCheck(N_("Seasick: the newest slice sways along an ellipse"),
                WidgetBool(state.switch_on[1], WriteSwitches)),
    WidgetCheck(N_("DynamicSize: the spots grow again after a loud passage"),
                WidgetBool(state.switch_on[2], WriteSwitches)),
    WidgetSpin(N_("Trails:"), WidgetInt(CONFIG_SECTION, TRAILS_KEY),
               {0, static_cast<double>(vorbel_core::MAX_TRAILS), 1,
                N_("(0: every frame starts black; up to 255: longer afterglow)")}),
};
const PluginPreferences PREFERENCES = {{SWITCH_WIDGETS}, ReadSwitches, nullptr, nullptr};

const char ABOUT[] = N_("vorbel draws a tube of glowing spots that follows the waveform and "
                        "loudness of the music.");

} // namespace

class VorbelPlugin : public VisPlugin {
public:
    static constexpr PluginInfo info = {N_("vorbel visualisation"), nullptr, ABOUT, &PREFERENCES,
                                        PluginQtOnly};
    constexpr VorbelPlugin() : VisPlugin(info, Visualizer::MultiPCM) {}

    bool init() override;
    void cleanup() override;
    void *get_qt_widget() override;
    void clear() override;
    void render_multi_pcm(const float *pcm, int channels) override;
};

bool VorbelPlugin::init()
{
    aud_config_set_defaults(CONFIG_SECTION, CONFIG_DEFAULTS);
    std::string error;
    state.visualiser = vorbel_core::Visualiser::Create(std::string(), &error);
    if (!state.visualiser) {
        AUDERR("vorbel: %s\n", error.c_str());
        return false;
    }
    state.profile = std::string(aud_get_path(AudPath::UserDir)) + "/" + PROFILE_FILE_NAME;
    const std::string problem = state.visualiser->Start(state.profile);
    if (!problem.empty())
        AUDWARN("vorbel: cannot read the profile %s: %s; every switch starts on\n",
                state.profile.c_str(), problem.c_str());
    ReadSwitches();
    return true;
}

// Writes the profile's missing keys, as every host does when its visualisation closes.
void VorbelPlugin::cleanup()
{
    if (state.visualiser)
        state.visualiser->SaveSettings(state.profile);
    state.visualiser.reset();
}

void *VorbelPlugin::get_qt_widget()
{
    FrameWidget *widget = new FrameWidget(DrawWidgetFrame);
    state.widget = widget;
    QObject::connect(widget, &QObject::destroyed, [widget]() {
        if (state.widget == widget)
            state.widget = nullptr;
    });
    return widget;
}

void VorbelPlugin::clear()
{
    if (state.visualiser)
        state.visualiser->FlushAudio();
    state.samples_heard = 0;
    if (state.widget)
        state.widget->Clear();
}

void VorbelPlugin::render_multi_pcm(const float *pcm, int channels)
{
    if (!state.visualiser || channels < 1 || channels > vorbel_core::FEED_MAX_CHANNELS)
        return;
    state.rate = PlayingRate();
    state.visualiser->PushInterleaved(pcm, VIS_FRAMES, channels, state.rate);
    state.samples_heard += VIS_FRAMES;
    if (state.widget)
        state.widget->update();
}

// The one symbol Audacious looks up in a plugin.
__attribute__((visibility("default"))) VorbelPlugin aud_plugin_instance;
