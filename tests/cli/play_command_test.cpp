// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
    const RunResult run = run_vorbel({"play", "--duration", "1", "--size", "64x64"}, dir,
                                     {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + dir.path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("vorbel: "), std::string::npos) << run.err;
}
