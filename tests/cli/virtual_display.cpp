// tests/cli/virtual_display.cpp - runs Xvfb for a test and talks to the command's window on it.
#include "virtual_display.h"

#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char **environ;

namespace vorbel_test {

namespace {

constexpr int FIND_TRIES = 200; // 200 x 50 ms: ten seconds
constexpr useconds_t FIND_PAUSE = 50000;

// Returns the child of the root window titled "vorbel" once it is mapped, else 0.
Window find_mapped_vorbel(Display *display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XQueryTree(display, root, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char *title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &title) && title) {
            // Mapped: everything the command sets up before showing it is in place.
            if (std::strcmp(title, "vorbel") == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(pipe_fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-screen",
                                     "0",    "640x480x24", "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    char number[16] = {};
    const ssize_t got = pid_ > 0 ? read(pipe_fds[0], number, sizeof number - 1) : 0;
    close(pipe_fds[0]);
    if (got > 0)
        name_ = ":" + std::string(number, std::strcspn(number, "\n"));
    display_ = name_.empty() ? nullptr : XOpenDisplay(name_.c_str());
}

VirtualDisplay::~VirtualDisplay()
{
    if (display_)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Window VirtualDisplay::find_vorbel_window() const
{
    for (int tries = 0; tries < FIND_TRIES; ++tries) {
        if (const Window found = find_mapped_vorbel(display_))
            return found;
        usleep(FIND_PAUSE);
    }
    return 0;
}

Picture VirtualDisplay::grab(Window window) const
{
    Picture picture;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes))
        return picture;
    XImage *image =
        XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    // The 24-bit screen's pixel values are 0x00RRGGBB words already.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return picture;
}

void send_to_window(Display *display, Window window, const WindowInput &input)
{
    XEvent event = {};
    if (input.key != NoSymbol) {
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, input.key);
        event.xkey.same_screen = True;
        XSendEvent(display, window, True, KeyPressMask, &event);
    } else {
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
}

} // namespace vorbel_test
