// tests/vlc/vlc_host.cpp - the tests' libvlc player: options, events and the captured log.
// libvlc calls OnEvent and OnLog on its own threads; both only record under the host's lock.
#include "tests/vlc/vlc_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorbel_vlc_test {

namespace {

// The folder VLC_PLUGIN_PATH names, none (VLC's own folder alone) when empty.
std::string plugin_path = VORBEL_VLC_BUILD_PLUGINS;

// Returns the text of a printf-style log message.
std::string FormatMessage(const char *format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::vector<std::string> VlcArguments(const HostOptions &options)
{
    std::vector<std::string> arguments = {
        "--audio-visual=vorbel",
        "--vout=yuv",
        "--yuv-file=" + options.y4m,
        "--yuv-yuv4mpeg2",
        "--aout=adummy",
        // Every picture reaches the file, even one that a loaded machine shows late, so that
        // runs of the same file give the same frames.
        "--no-drop-late-frames",
        "--no-video-title-show",
        "--no-stats",
        // The frames carry no text; VLC's freetype renderer would leave fontconfig's memory
        // behind at exit, which the sanitizer build reports as leaks.
        "--text-renderer=tdummy",
        "--vorbel-width=" + std::to_string(options.width),
        "--vorbel-height=" + std::to_string(options.height),
        "--vorbel-fps=" + std::to_string(options.fps),
        "--vorbel-trails=" + std::to_string(options.trails),
    };
    if (!options.profile.empty())
        arguments.push_back("--vorbel-profile=" + options.profile);
    return arguments;
}

} // namespace

void UseInstalledPlugin()
{
    plugin_path.clear();
}

void UsePluginFolder(const std::string &folder)
{
    plugin_path = folder;
}

std::string ExpectedPluginFolder()
{
    return (plugin_path.empty() ? std::string(VORBEL_VLC_INSTALLED_PLUGINS) : plugin_path) +
           "/visualization";
}

VlcHost::VlcHost(const HostOptions &options)
{
    // VLC adds VLC_PLUGIN_PATH to its own folder, so its own modules load as well.
    if (plugin_path.empty())
        unsetenv("VLC_PLUGIN_PATH");
    else
        setenv("VLC_PLUGIN_PATH", plugin_path.c_str(), 1);
    const std::vector<std::string> arguments = VlcArguments(options);
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    vlc_ = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (vlc_ == nullptr) {
        const char *error = libvlc_errmsg();
        // An unknown --vorbel-* option makes libvlc_new fail: VLC found no vorbel plugin.
        start_error_ = error != nullptr ? error
                                        : "libvlc_new failed: no vorbel plugin in " +
                                              ExpectedPluginFolder() + "?";
        return;
    }
    libvlc_log_set(vlc_, OnLog, this);
    player_ = libvlc_media_player_new(vlc_);
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player_);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, OnEvent, this);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, OnEvent, this);
}

VlcHost::~VlcHost()
{
    if (player_ != nullptr) {
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
    }
    if (vlc_ != nullptr) {
        libvlc_log_unset(vlc_);
        libvlc_release(vlc_);
    }
}

bool VlcHost::Play(const std::string &path)
{
    if (player_ == nullptr)
        return false;
    libvlc_media_t *media = libvlc_media_new_path(vlc_, path.c_str());
    if (media == nullptr)
        return false;
    libvlc_media_player_set_media(player_, media);
    libvlc_media_release(media);
    return libvlc_media_player_play(player_) == 0;
}

bool VlcHost::WaitForEnd(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return ended_ || failed_; }) && ended_;
}

void VlcHost::Seek(int64_t ms)
{
    libvlc_media_player_set_time(player_, ms);
}

bool VlcHost::TakeSnapshot(const std::string &path, unsigned width, unsigned height)
{
    return libvlc_video_take_snapshot(player_, 0, path.c_str(), width, height) == 0;
}

std::vector<std::string> VlcHost::PluginMessages() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return plugin_messages_;
}

std::string VlcHost::Warnings() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return warnings_;
}

void VlcHost::OnEvent(const libvlc_event_t *event, void *data)
{
    VlcHost *host = static_cast<VlcHost *>(data);
    {
        std::lock_guard<std::mutex> hold(host->lock_);
        if (event->type == libvlc_MediaPlayerEndReached)
            host->ended_ = true;
        else
            host->failed_ = true;
    }
    host->changed_.notify_all();
}

void VlcHost::OnLog(void *data, int level, const libvlc_log_t *context, const char *format,
                    va_list args)
{
    VlcHost *host = static_cast<VlcHost *>(data);
    const char *module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    const bool from_plugin = module != nullptr && std::strcmp(module, "vorbel") == 0;
    if (!from_plugin && level < LIBVLC_WARNING)
        return;
    const std::string text = FormatMessage(format, args);
    std::lock_guard<std::mutex> hold(host->lock_);
    if (from_plugin)
        host->plugin_messages_.push_back(text);
    if (level >= LIBVLC_WARNING)
        host->warnings_ += std::string(module != nullptr ? module : "?") + ": " + text + "\n";
}

} // namespace vorbel_vlc_test
