// cli/video_window.h - the window vorbel play and vorbel live draw into (X11).
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

namespace vorbel::cli {

// Called with "q", "Escape", "space", "f" for keys pressed in the window, "close" when the
// window manager asks to close it.
using KeyHandler = std::function<void(const std::string &key)>;

// Opens a window titled "vorbel" of the given size on $DISPLAY; false (and nothing open) when
// no X display can be reached, so the video sink opens a window of its own.
bool open_video_window(int width, int height, bool fullscreen, KeyHandler on_key);

// Hands the window to a sink asking for one (a prepare-window-handle message); call from the
// bus's synchronous handler. Does nothing when no window is open.
void give_video_window(GstMessage *message);

// Switches fullscreen on or off through the window manager.
void set_video_window_fullscreen(bool on);

// Closes the window and the display connection.
void close_video_window();

} // namespace vorbel::cli
