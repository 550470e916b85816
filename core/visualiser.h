// core/visualiser.h - one animation of the module for a host without a pipeline (OBS, VLC).
// A Visualiser is a private copy of vorbel.svp (core/module_loader.h), an audio feed that
// resamples what the host pushes to 44.1 kHz (core/audio_feed.h), the analysis of its newest
// 512 frames (core/audio_analysis.h) and the frame step every host draws through
// (core/frame_step.h). The function after the class names the module file every such host
// finds by default; the profile's default path and its switches come with this header from
// core/profile.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/profile.h"

namespace vorbel_core {

class Visualiser {
public:
    // Loads a private copy of the module file (empty path: DefaultModulePath()). Returns
    // nullptr and sets *error to one line naming the file and the problem when the file is
    // missing, damaged, or not the vorbel module; with an empty path and no file in any place
    // of the search, the line names each place looked in, the plugin's own copy first.
    static std::unique_ptr<Visualiser> Create(const std::string &module_path, std::string *error);
    ~Visualiser();

    // Returns the module file the private copy was made from.
    const std::string &ModulePath() const;

    // Makes the profile's folder, so that SaveSettings can write the file, then initialises
    // the animation and reads the three switches from the profile file (the module's own
    // code, svis3_Initialize + svis3_OpenSettings). Returns "" or why the profile cannot be
    // read (ProfileReadProblem), for the host to say once: the module then starts every
    // switch on.
    std::string Start(const std::string &profile_path);
    // Reads the switches again (svis3_OpenSettings) without restarting the animation.
    void ReloadSettings(const std::string &profile_path);
    // Writes the keys the profile lacked at the last read, and Version (svis3_SaveSettings).
    void SaveSettings(const std::string &profile_path);

    // Appends audio: interleaved or planar 32-bit floats (1.0 = full scale), 1..8 channels
    // (channel 0 and 1 are used; mono feeds both), any rate from 8000 to 384000 Hz. The rate or
    // channel count may change between calls (the window starts over). Safe to call from
    // another thread than DrawFrame.
    void PushInterleaved(const float *samples, size_t frames, int channels, int rate);
    void PushPlanar(const float *const *planes, size_t frames, int channels, int rate);
    // Forgets buffered audio (seek, flush, stop): the window reads as silence until new audio.
    void FlushAudio();
    // For a host that stops drawing for a while: from PauseAudio on, pushed audio is only kept
    // (the newest input that makes one window, not resampled); ResumeAudio makes it the window,
    // so the next frame draws the newest audio, or silence when none came.
    void PauseAudio();
    void ResumeAudio();

    // Draws one frame into pixels (native 0x00RRGGBB words, i.e. BGRx bytes on little-endian;
    // pitch in pixels, >= width) from the newest 512 samples at 44.1 kHz: the frame is first
    // cleared to black, or with trails 1..255 each byte of its current contents becomes
    // floor(v * trails / 256). host_word goes into VisData (stream time in ms).
    void DrawFrame(uint32_t *pixels, int width, int height, int pitch, int trails,
                   uint32_t host_word);

private:
    struct State;
    std::unique_ptr<State> state_;
    Visualiser();
};

// Returns the module file a plugin uses by default: vorbel.svp beside the shared object (or
// program) that contains this function, else the installed one (VORBEL_INSTALLED_MODULE_DIR,
// set from CMake).
std::string DefaultModulePath();

} // namespace vorbel_core
