// cli/window_keys.h - the keys of play and live and the fullscreen switch of their window.
#pragma once

#include "cli/video_window.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// What a key pressed in the video window asks the run for.
enum class KeyCommand { NONE, QUIT, PAUSE, FULLSCREEN };

// The window an interactive run shows its video in.
struct WindowKeys {
    GstElement *pipeline = nullptr;
    bool fullscreen = false; // the video is shown in fullscreen
    bool own_window = false; // the video sink draws into our window (video_window.cpp)
    bool verbose = false;
};

// Returns what a key asks for: q, Escape and a closed window quit, space pauses or resumes, f
// switches fullscreen; any other key asks for nothing.
KeyCommand command_of_key(const std::string &key);

// Returns the key of a key-press navigation message (from a video sink's own window), or "" for
// any other message.
std::string navigation_key(GstMessage *message);

// Connects our own window (opened by play and live) to on_key and to the sink asking for it;
// where there is none, starts the sink's own window in fullscreen when keys->fullscreen says so.
void attach_window_keys(WindowKeys *keys, GstBus *bus, KeyHandler on_key);

// Disconnects what attach_window_keys connected.
void detach_window_keys(WindowKeys *keys, GstBus *bus);

// Switches fullscreen on or off in whichever window shows the video.
void toggle_fullscreen(WindowKeys *keys);

} // namespace vorbel::cli
