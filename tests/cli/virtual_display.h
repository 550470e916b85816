// tests/cli/virtual_display.h - an X server of the test's own (Xvfb) and ways to reach the
// command's window on it: find it, send it keys, grab what it shows.
#pragma once

#include "run_vorbel.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

namespace vorbel_test {

// Starts Xvfb on a free display (it reports the number) and connects to it; display() is
// nullptr when Xvfb is missing or did not start.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    Display *display() const
    {
        return display_;
    }
    const std::string &name() const
    {
        return name_;
    }

    // Returns the mapped top-level window titled "vorbel", waiting up to ten seconds for it.
    Window find_vorbel_window() const;

    // Returns what the window shows now.
    Picture grab(Window window) const;

private:
    int pid_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

// A key pressed in the window, or (NoSymbol) the window manager's close button.
struct WindowInput {
    const char *name;
    KeySym key;
};

// Sends a key press (or, for NoSymbol, the close request) to the window.
void send_to_window(Display *display, Window window, const WindowInput &input);

} // namespace vorbel_test
