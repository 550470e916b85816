// obs/audio_follower.h - feeds a visualiser with the audio of the OBS source it follows.
#pragma once

#include "core/visualiser.h"

#include <obs.h>

#include <mutex>
#include <string>

// Follows one OBS source by name ("": desktop audio, the source on output channel 1) through
// an audio capture callback, holding only a weak reference, so the followed source can be
// removed, renamed, or appear later. While there is none to follow, nothing is pushed, which
// the visualiser reads as silence, and one log line names the missing source.
class AudioFollower {
public:
    // Feeds visualiser for the vorbel source owner, whose name the log line gives.
    AudioFollower(vorbel_core::Visualiser &visualiser, obs_source_t *owner);
    ~AudioFollower();
    AudioFollower(const AudioFollower &) = delete;
    AudioFollower &operator=(const AudioFollower &) = delete;

    // Sets the name of the source to follow; refresh() attaches to it. Any thread.
    void follow(const std::string &name);
    // Lets go of a source that is gone, renamed or no longer wanted, and attaches to the
    // wanted one when it exists. Call it from one thread only (the draw thread).
    void refresh();
    // Lets go of the followed source; no capture callback runs once it returns.
    void detach();

private:
    static void capture(void *param, obs_source_t *source, const audio_data *audio, bool muted);
    bool is_wanted(obs_source_t *source, const std::string &wanted) const;
    void log_missing(const std::string &wanted);

    vorbel_core::Visualiser &visualiser_;
    obs_source_t *owner_;
    std::mutex wanted_mutex_;
    std::string wanted_;                    // under wanted_mutex_
    obs_weak_source_t *attached_ = nullptr; // the source whose callback is ours, or nullptr
    bool missing_logged_ = false;           // refresh() logged that missing_ is missing
    std::string missing_;                   // the name last logged as missing
};
