// tests/cli/live_command_test.cpp - vorbel live with a private sound server, and without one.
#include "run_vorbel.h"

// GoogleTest first: Xlib defines macros (None, Bool) that would rename parts of it.
#include <gtest/gtest.h>

#include "virtual_display.h"

#include <signal.h>

#include <algorithm>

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
    EXPECT_EQ(
        run.err.rfind("vorbel: live: no sound server (PulseAudio or PipeWire) is running: ", 0), 0u)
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

namespace {

// A private PulseAudio server with one null sink (so its monitor is the default monitor), its
// socket and state in the test's folder, and a tone playing into it.
class SoundServer {
public:
    explicit SoundServer(const TempDir &dir) : dir_(dir)
    {
        socket_ = dir.file("pulse-socket");
        const std::vector<std::string> env = environment();
        server_ = start_program(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--log-target=stderr", "--load=module-null-sink sink_name=vorbel_test",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
            env, dir.path());
        wait_until([&] { return file_exists(socket_) || has_ended(server_); });
        if (!file_exists(socket_))
            return;
        tone_ = start_program({"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "freq=330",
                               "volume=0.7", "!", "pulsesink"},
                              env, dir.path());
    }
    ~SoundServer()
    {
        for (const RunningProgram *program : {&tone_, &server_}) {
            if (program->pid > 0) {
                kill(program->pid, SIGTERM);
                finish_program(*program, 10);
            }
        }
    }
    bool running() const
    {
        return file_exists(socket_) && !has_ended(server_) && tone_.pid > 0 && !has_ended(tone_);
    }
    // What the server and the tone said, for a failure message.
    std::string messages() const
    {
        return "pulseaudio: " + read_file(server_.err_path) +
               "\ntone: " + read_file(tone_.err_path);
    }

    // The environment that reaches this server and no other.
    std::vector<std::string> environment() const
    {
        return {"PULSE_SERVER=unix:" + socket_, "XDG_RUNTIME_DIR=" + dir_.path(),
                "PULSE_RUNTIME_PATH=" + dir_.file("pulse-runtime"),
                "PULSE_STATE_PATH=" + dir_.file("pulse-state"), "HOME=" + dir_.path()};
    }

private:
    const TempDir &dir_;
    std::string socket_;
    RunningProgram server_, tone_;
};

} // namespace

// With a sound server playing a tone, live shows a moving picture in its window until q, and its
// status line with --progress.
TEST(LiveCommand, ShowsWhatTheComputerPlays)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb", "pulseaudio", "gst-launch-1.0"}));
    if (IsSkipped())
        return;
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    TempDir dir;
    SoundServer sound(dir);
    ASSERT_TRUE(sound.running()) << sound.messages();
    std::vector<std::string> env = vorbel_environment(dir);
    for (const std::string &entry : sound.environment())
        env.push_back(entry);
    env.push_back("DISPLAY=" + x.name());
    const RunningProgram live = start_program(
        {vorbel_program(), "live", "--progress", "--size", "160x120"}, env, dir.path());
    const Window window = x.wait_for_vorbel_window(live);
    ASSERT_NE(window, 0u) << read_file(live.err_path);
    // Measured at 160x120: the silent monitor draws small dim spots (about 2 % of the window
    // lit), the tone big bright ones (about 30 %).
    constexpr double TONE_LIT = 0.10;
    const Picture first =
        x.wait_for_picture(window, live, [](const Picture &p) { return lit_share(p) > TONE_LIT; });
    EXPECT_GT(lit_share(first), TONE_LIT);
    // The picture moves with the sound.
    const Picture later = x.wait_for_picture(window, live, [&](const Picture &p) {
        return !p.pixels.empty() && p.pixels != first.pixels;
    });
    EXPECT_NE(first.pixels, later.pixels);
    send_to_window(x.display(), window, {"q", XK_q});
    const RunResult run = finish_program(live, WAIT_LIMIT_SECONDS);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // --progress shows what plays and for how long, rewritten in place.
    EXPECT_NE(run.err.find("\rvorbel: playing the sound of the default output  0:0"),
              std::string::npos)
        << run.err;
}
