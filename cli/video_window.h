// cli/video_window.h - the window vorbel play and vorbel live draw into (X11).
#pragma once

#include "cli/options.h"

#include <gst/gst.h>

#include <functional>
#include <string>

namespace vorbel::cli {

// Called with "q", "Escape", "space", "f" for keys pressed in the window, "close" when the
// window manager asks to close it.
using KeyHandler = std::function<void(const std::string &key)>;

// Opens a window titled "vorbel" of the given size on $DISPLAY; false (and nothing open) when
// no X display can be reached.
bool open_video_window(int width, int height, bool fullscreen);

// Opens the window when $DISPLAY names an X display, at the options' size and fullscreen.
void open_video_window_on_display(const Options &options);

// Returns true while a window is open.
bool video_window_is_open();

// Sets who hears the keys pressed in the window.
void set_video_window_keys(KeyHandler on_key);

// Returns a video sink for play and live: the display's best sink, drawing into our window when
// one is open; prints one error line and returns nullptr when there is no display at all.
GstElement *make_window_sink(const char *task);

// Hands the window to a sink asking for one (a prepare-window-handle message); call from the
// bus's synchronous handler. Does nothing when no window is open.
void give_video_window(GstMessage *message);

// Switches fullscreen on or off through the window manager.
void set_video_window_fullscreen(bool on);

// Closes the window and the display connection.
void close_video_window();

} // namespace vorbel::cli
