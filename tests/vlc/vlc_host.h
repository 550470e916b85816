// tests/vlc/vlc_host.h - a libvlc player of the tests' own: plays a file with the vorbel
// visualisation into a YUV4MPEG2 file (VLC's yuv output, no window, no sound card), as VLC
// does for a user who picks --audio-visual=vorbel, and reports what libvlc says it did.
// The plugin comes from the build folder or another one named in VLC_PLUGIN_PATH, or, after
// UseInstalledPlugin(), only from VLC's own plugin folder, with nothing set in the environment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vlc/vlc.h>

namespace vorbel_vlc_test {

// What a test asks of the visualisation.
struct HostOptions {
    std::string y4m; // the frames' file
    int width = 320, height = 180, fps = 30;
    int trails = 0;      // --vorbel-trails
    std::string profile; // --vorbel-profile, none when empty
};

// Makes every host from now on take the plugin VLC finds in its own plugin folder.
void UseInstalledPlugin();
// Makes every host from now on take the plugin from visualization/ of this plugin folder.
void UsePluginFolder(const std::string &folder);
// Returns the folder the plugin is expected in: the build's or VLC's own visualization/.
std::string ExpectedPluginFolder();

class VlcHost {
public:
    explicit VlcHost(const HostOptions &options);
    ~VlcHost();
    VlcHost(const VlcHost &) = delete;
    VlcHost &operator=(const VlcHost &) = delete;

    // Returns why libvlc could not start, empty when it did.
    const std::string &StartError() const
    {
        return start_error_;
    }
    // Starts playing the file; false when libvlc refuses it.
    bool Play(const std::string &path);
    // Waits until the player reaches the end (true) or fails or limit passes (false).
    bool WaitForEnd(std::chrono::milliseconds limit);
    // Jumps to a time in the file, in milliseconds.
    void Seek(int64_t ms);
    // Saves the next picture VLC shows as a PNG of that size; false when none came.
    bool TakeSnapshot(const std::string &path, unsigned width, unsigned height);
    // Returns the messages the vorbel plugin logged so far, debug ones included.
    std::vector<std::string> PluginMessages() const;
    // Returns the messages of every module at warning level and above, for failure reports.
    std::string Warnings() const;

private:
    static void OnEvent(const libvlc_event_t *event, void *data);
    static void OnLog(void *data, int level, const libvlc_log_t *context, const char *format,
                      va_list args);

    libvlc_instance_t *vlc_ = nullptr;
    libvlc_media_player_t *player_ = nullptr;
    std::string start_error_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false, failed_ = false;
    std::vector<std::string> plugin_messages_;
    std::string warnings_;
};

} // namespace vorbel_vlc_test
