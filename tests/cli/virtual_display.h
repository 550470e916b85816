// tests/cli/virtual_display.h - an X server of the test's own (Xvfb) and ways to reach the
// command's window on it: find it, send it keys, grab what it shows. Every wait ends as soon
// as what it waits for is there, or fails after WAIT_LIMIT_SECONDS.
#pragma once

#include "run_vorbel.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <string>

namespace vorbel_test {

// Starts Xvfb on a free display (it reports the number) and connects to it. display() is
// nullptr when that failed, and error() says why; a test that needs the display fails then,
// since a missing Xvfb is found by require_programs before.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    Display *display() const
    {
        return display_;
    }
    const std::string &name() const
    {
        return name_;
    }
    const std::string &error() const
    {
        return error_;
    }

    // Returns the mapped top-level window titled "vorbel" (the first one mapped, when there
    // are several), or 0 when the program ends first or none is mapped within the wait limit.
    Window wait_for_vorbel_window(const RunningProgram &program) const;

    // Grabs the window until a picture satisfies ready and returns that picture; returns the
    // last picture grabbed when the program ends first or the wait limit passes.
    Picture wait_for_picture(Window window, const RunningProgram &program,
                             const std::function<bool(const Picture &)> &ready) const;

    // Returns what the window shows now (an empty picture when it is gone).
    Picture grab(Window window) const;

private:
    bool start_server(const std::string &log);
    void stop_server();

    TempDir log_dir_; // Xvfb's own messages, quoted in error()
    int pid_ = -1;
    std::string name_;
    std::string error_;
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
