// obs/audio_follower.h - feeds a visualiser with the audio of the OBS source it follows.
#pragma once

#include "core/visualiser.h"

#include <obs.h>

#include <mutex>
#include <string>

// Follows one OBS source by name ("": desktop audio, the source on output channel 1) through
// an audio capture callback, holding only a weak reference, so the followed source can be
// removed, renamed, or appear later. While there is none to follow, nothing is pushed, which
// the visualiser reads as silence, and one log line names the missing source. OBS's own
// threads (graphics, UI) look the source up and the draw thread attaches to what they found:
// on the way out libobs stops its graphics thread before it frees its output channels, while
// the draw thread runs on until the owner is destroyed, after the channels are gone.
class AudioFollower {
public:
    // Feeds visualiser for the vorbel source owner, whose name the log line gives.
    AudioFollower(vorbel_core::Visualiser &visualiser, obs_source_t *owner);
    ~AudioFollower();
    AudioFollower(const AudioFollower &) = delete;
    AudioFollower &operator=(const AudioFollower &) = delete;

    // Sets the name of the source to follow; look_up() finds it. Any thread.
    void follow(const std::string &name);
    // Looks up the source of the name last set, for refresh(). OBS's graphics or UI thread only,
    // never the draw thread.
    void look_up();
    // Lets go of a source that is gone, renamed or no longer wanted, and attaches to the one
    // look_up() last found. Call it from one thread only (the draw thread), after a look_up().
    void refresh();
    // Lets go of the followed source; no capture callback runs once it returns.
    void detach();

private:
    static void capture(void *param, obs_source_t *source, const audio_data *audio, bool muted);
    void log_missing(const std::string &wanted);

    vorbel_core::Visualiser &visualiser_;
    obs_source_t *owner_;
    std::mutex mutex_;
    std::string wanted_;                    // under mutex_
    std::string looked_up_;                 // under mutex_: the name look_up() last looked up
    obs_weak_source_t *found_ = nullptr;    // under mutex_: the source it found, or nullptr
    obs_weak_source_t *attached_ = nullptr; // the source whose callback is ours, or nullptr
    bool missing_logged_ = false;           // refresh() logged that missing_ is missing
    std::string missing_;                   // the name last logged as missing
};
