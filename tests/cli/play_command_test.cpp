// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char **environ;

using namespace vorbel_test;

namespace {

bool have_program(const char *name)
{
    const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

} // namespace

// Plays 2 s of the demo under xvfb-run and grabs the window named "vorbel" with ximagesrc, ten
// times a second while play runs: a grab must show drawn spots, and play must end by itself
// with success. Several grabs, because a loaded machine may take a while to draw the first frame.
TEST(PlayCommand, ShowsTheDemoInAWindow)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed (scripts/deps/cli.txt lists xvfb)";
    TempDir dir;
    const std::string script =
        "\"$0\" play --demo --start 16 --duration 2 --size 320x240 & pid=$!; "
        "for i in $(seq 100); do xwininfo -name vorbel >/dev/null 2>&1 && break; sleep 0.05; done; "
        "gst-launch-1.0 -q ximagesrc xname=vorbel num-buffers=15 ! video/x-raw,framerate=10/1 ! "
        "videoconvert ! pngenc ! multifilesink location=\"$1/shot-%02d.png\" 2>/dev/null; "
        "wait $pid";
    const RunResult run = run_program({"xvfb-run", "-a", "-s", "-screen 0 640x480x24", "sh", "-c",
                                       script, vorbel_program(), dir.path()},
                                      vorbel_environment(dir), dir.path(), 60);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    double brightest = 0.0;
    int grabs = 0;
    for (const std::string &name : dir.entries()) {
        Picture picture;
        if (name.rfind("shot-", 0) != 0 || !load_picture(dir.file(name), &picture))
            continue;
        ++grabs;
        // ximagesrc grabbed the window itself, not the whole screen.
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 240);
        brightest = std::max(brightest, lit_share(picture));
    }
    ASSERT_GT(grabs, 0) << run.err;
    EXPECT_GT(brightest, 0.02);
}

// Without a display there is no window to open: one clear error, no hang.
TEST(PlayCommand, FailsClearlyWithoutADisplay)
{
    TempDir dir;
    const RunResult run = run_vorbel({"play", "--duration", "1", "--size", "64x64"}, dir,
                                     {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + dir.path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("vorbel: "), std::string::npos) << run.err;
}

namespace {

// A virtual X server of the test's own (Xvfb picks a free display and reports its number), so
// the test can talk to the window directly.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(pipe_fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24",
                                         "-nolisten", "tcp"};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        char number[16] = {};
        const ssize_t got = pid_ > 0 ? read(pipe_fds[0], number, sizeof number - 1) : 0;
        close(pipe_fds[0]);
        if (got > 0)
            name_ = ":" + std::string(number, std::strcspn(number, "\n"));
        display_ = name_.empty() ? nullptr : XOpenDisplay(name_.c_str());
    }
    ~VirtualDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Display *display() const { return display_; }
    const std::string &name() const { return name_; }

    // Returns the mapped top-level window titled "vorbel", waiting up to ten seconds for it.
    Window find_vorbel_window() const
    {
        for (int tries = 0; tries < 200; ++tries) {
            Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            XQueryTree(display_, root, &root, &parent, &children, &count);
            for (unsigned i = 0; i < count && !found; ++i) {
                char *title = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(display_, children[i], &title) && title) {
                    // Mapped: everything the command sets up before showing it is in place.
                    if (std::strcmp(title, "vorbel") == 0 &&
                        XGetWindowAttributes(display_, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(title);
                }
            }
            if (children)
                XFree(children);
            if (found)
                return found;
            usleep(50000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

// A key pressed in the window, or (NoSymbol) the window manager's close button.
struct WindowInput {
    const char *name;
    KeySym key; // NoSymbol: send WM_DELETE_WINDOW instead
};

// Sends a key press (or, for NoSymbol, the close request) to the window.
void send_to_window(Display *display, Window window, const WindowInput &c)
{
    XEvent event = {};
    if (c.key != NoSymbol) {
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, c.key);
        event.xkey.same_screen = True;
        XSendEvent(display, window, True, KeyPressMask, &event);
    } else {
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
}

} // namespace

// The demo lasts 30 s; each way of quitting must end play at once, with success.
TEST(PlayCommand, QuitsOnQEscapeAndClose)
{
    constexpr WindowInput cases[] = {{"q", XK_q}, {"Escape", XK_Escape}, {"close", NoSymbol}};
    VirtualDisplay x;
    if (!x.display())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps/cli.txt lists xvfb)";
    for (const WindowInput &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> env = vorbel_environment(dir);
        env.push_back("DISPLAY=" + x.name());
        const RunningProgram play =
            start_program({vorbel_program(), "play", "--size", "160x120"}, env, dir.path());
        const Window window = x.find_vorbel_window();
        ASSERT_NE(window, 0u);
        usleep(300000); // let play reach its main loop
        const auto sent = std::chrono::steady_clock::now();
        send_to_window(x.display(), window, c);
        const RunResult run = finish_program(play, 20);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_LT(seconds, 5.0);
    }
}

// Space pauses: a 1 s play that is paused at once is still running 3 s later, and a second
// space lets it play to its end.
TEST(PlayCommand, SpacePausesAndResumes)
{
    VirtualDisplay x;
    if (!x.display())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps/cli.txt lists xvfb)";
    TempDir dir;
    std::vector<std::string> env = vorbel_environment(dir);
    env.push_back("DISPLAY=" + x.name());
    const RunningProgram play = start_program(
        {vorbel_program(), "play", "--duration", "1", "--size", "160x120"}, env, dir.path());
    const Window window = x.find_vorbel_window();
    ASSERT_NE(window, 0u);
    send_to_window(x.display(), window, {"space", XK_space});
    sleep(3);
    int status = 0;
    EXPECT_EQ(waitpid(play.pid, &status, WNOHANG), 0) << "play ended while paused";
    send_to_window(x.display(), window, {"space", XK_space});
    const RunResult run = finish_program(play, 20);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// --fullscreen asks the window manager before the window is first shown (_NET_WM_STATE).
TEST(PlayCommand, FullscreenIsAskedOfTheWindowManager)
{
    VirtualDisplay x;
    if (!x.display())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps/cli.txt lists xvfb)";
    TempDir dir;
    std::vector<std::string> env = vorbel_environment(dir);
    env.push_back("DISPLAY=" + x.name());
    const RunningProgram play = start_program(
        {vorbel_program(), "play", "--fullscreen", "--size", "160x120"}, env, dir.path());
    const Window window = x.find_vorbel_window();
    ASSERT_NE(window, 0u);
    Display *display = x.display();
    const Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display, window, wm_state, 0, 16, False, XA_ATOM, &type, &format, &count,
                       &after, &data);
    bool asked = false;
    for (unsigned long i = 0; data && i < count; ++i)
        asked = asked || reinterpret_cast<Atom *>(data)[i] == fullscreen;
    if (data)
        XFree(data);
    EXPECT_TRUE(asked);
    send_to_window(display, window, {"q", XK_q});
    const RunResult run = finish_program(play, 20);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}
