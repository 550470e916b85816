// tests/cli/play_command_test.cpp - vorbel play in a real window on a virtual X server.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vorbel_test;

namespace {

bool have_program(const char *name)
{
    const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

} // namespace

// Plays 2 s of the demo under xvfb-run and grabs the window named "vorbel" half-way through
// with ximagesrc: the grab must show drawn spots, and play must end by itself with success.
TEST(PlayCommand, ShowsTheDemoInAWindow)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed (scripts/deps/cli.txt lists xvfb)";
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    // Waits for the window to appear (a loaded machine may take a while to start), lets it draw
    // for half a second, then grabs it while play still runs.
    const std::string script =
        "\"$0\" play --demo --start 16 --duration 2 --size 320x240 & pid=$!; "
        "for i in $(seq 100); do xwininfo -name vorbel >/dev/null 2>&1 && break; sleep 0.05; done; "
        "sleep 0.5; "
        "gst-launch-1.0 -q ximagesrc xname=vorbel num-buffers=1 ! videoconvert ! pngenc ! "
        "filesink location=\"$1\" || echo 'screenshot failed' >&2; wait $pid";
    const RunResult run = run_program({"xvfb-run", "-a", "-s", "-screen 0 640x480x24", "sh", "-c",
                                       script, vorbel_program(), shot},
                                      vorbel_environment(dir), dir.path(), 60);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("screenshot failed"), std::string::npos) << run.err;
    Picture picture;
    ASSERT_TRUE(load_picture(shot, &picture)) << run.err;
    // ximagesrc grabbed the window itself, not the whole screen.
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_GT(lit_share(picture), 0.02);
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
