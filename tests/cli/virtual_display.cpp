// tests/cli/virtual_display.cpp - runs Xvfb for a test and talks to the command's window on it.
// Several tests start their own Xvfb at once, each asking it for a free display number; a
// server that loses the race for a number exits, and is started again.
#include "virtual_display.h"

#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char **environ;

namespace vorbel_test {

namespace {

constexpr int START_ATTEMPTS = 3;

// A window that closed between two requests is not a fault of the test: without this
// handler Xlib would end the whole test program on the first BadWindow.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

int64_t now_ms()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the display number Xvfb writes to fd, up to its newline (it may come in two writes).
// Returns "" when Xvfb closes the pipe (it exited) or stays silent past the wait limit.
std::string read_display_number(int fd)
{
    const int64_t deadline = now_ms() + WAIT_LIMIT_SECONDS * 1000;
    std::string number;
    while (number.find('\n') == std::string::npos) {
        pollfd ready = {fd, POLLIN, 0};
        const int64_t left = deadline - now_ms();
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
            return "";
        char chunk[16];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return "";
        number.append(chunk, static_cast<size_t>(got));
    }
    return number.substr(0, number.find('\n'));
}

// Returns the child of the root window titled "vorbel" once it is mapped, else 0.
Window find_mapped_vorbel(Display *display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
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
    XSetErrorHandler(ignore_x_error);
    // Only a server that exited is started again: one that runs but never answers within the
    // wait limit is a fault to report.
    bool exited = true;
    for (int attempt = 1; attempt <= START_ATTEMPTS && !display_ && exited; ++attempt) {
        const std::string log = log_dir_.file("xvfb-" + std::to_string(attempt) + ".log");
        if (start_server(log))
            return;
        exited = has_ended(RunningProgram{pid_, "", "", ""});
        error_ += " (attempt " + std::to_string(attempt) + "; Xvfb said: " + read_file(log) + ")\n";
        stop_server();
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (display_)
        XCloseDisplay(display_);
    stop_server();
}

bool VirtualDisplay::start_server(const std::string &log)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        error_ += "cannot make a pipe for Xvfb";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string fd = std::to_string(pipe_fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-screen",
                                     "0",    "640x480x24", "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        error_ += std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return false;
    }
    pid_ = pid;
    const std::string number = read_display_number(pipe_fds[0]);
    close(pipe_fds[0]);
    if (number.empty()) {
        error_ += "Xvfb reported no display number";
        return false;
    }
    name_ = ":" + number;
    // The server listens once it has reported its number; the first connection may still
    // find it busy on a loaded machine, so keep trying while it runs.
    const RunningProgram server{pid_, "", "", ""};
    wait_until([&] { return (display_ = XOpenDisplay(name_.c_str())) || has_ended(server); });
    if (!display_) {
        error_ += "cannot connect to Xvfb on display " + name_;
        return false;
    }
    return true;
}

void VirtualDisplay::stop_server()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

Window VirtualDisplay::wait_for_vorbel_window(const RunningProgram &program) const
{
    Window found = 0;
    wait_until([&] { return (found = find_mapped_vorbel(display_)) || has_ended(program); });
    return found;
}

Picture VirtualDisplay::wait_for_picture(Window window, const RunningProgram &program,
                                         const std::function<bool(const Picture &)> &ready) const
{
    Picture picture;
    wait_until([&] {
        picture = grab(window);
        return ready(picture) || has_ended(program);
    });
    return picture;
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
