// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

// GoogleTest first: Xlib defines macros (None, Bool) that would rename parts of it.
#include <gtest/gtest.h>

#include "virtual_display.h"

#include <X11/Xatom.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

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
    const RunResult run =
        run_vorbel({"play", "--duration", "1", "--size", "64x64"}, dir,
                   {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + dir.path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("vorbel: "), std::string::npos) << run.err;
}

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
    usleep(300000); // let play reach its main loop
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
