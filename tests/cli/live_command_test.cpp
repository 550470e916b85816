// tests/cli/live_command_test.cpp - vorbel live where no sound server runs.
#include "run_vorbel.h"

#include <gtest/gtest.h>

using namespace vorbel_test;

// PULSE_SERVER points at a socket nobody listens on, so neither a running server nor an
// auto-started one can answer, on any machine.
TEST(LiveCommand, FailsClearlyWithoutASoundServer)
{
    TempDir dir;
    const RunResult run =
        run_vorbel({"live", "--size", "64x64"}, dir,
                   {"PULSE_SERVER=unix:" + dir.file("no-server"), "XDG_RUNTIME_DIR=" + dir.path()});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind("vorbel: live: no sound server (PulseAudio or PipeWire) is running: ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(LiveCommand, TakesNoInputFile)
{
    TempDir dir;
    const RunResult run = run_vorbel({"live", "song.flac"}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "vorbel: song.flac: vorbel live takes no input file\n");
}
