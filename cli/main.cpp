// cli/main.cpp - the vorbel command: help, then one subcommand per file.
// Each subcommand checks its options first (exit 1 on a bad command line), then builds and
// runs a GStreamer pipeline around the vorbelvis element (exit 2 when that fails).
#include "cli/config_command.h"
#include "cli/gst_setup.h"
#include "cli/live_command.h"
#include "cli/options.h"
#include "cli/play_command.h"
#include "cli/render_command.h"
#include "cli/still_command.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace vorbel::cli;

constexpr const char *HELP_TEXT = R"(usage: vorbel COMMAND [OPTIONS]

Music visualisation: a tube of glowing spots that follows the sound.
Without FILE, play, render and still use the built-in 30 s demo tune (--demo says so).

commands:
  play [FILE|URI]         play with sound and the visualisation in a window
                          keys: q or Esc quit, space pauses, f toggles fullscreen
  render [FILE] -o OUT    render offline, as fast as possible, to OUT:
                          .webm (VP8 + Vorbis), .mkv (VP8 + Vorbis), .mp4 (H.264 + AAC),
                          or PNG frames for a pattern like frames/f-%05d.png (no sound)
  still [FILE] --at T -o OUT.png
                          one frame at time T (every frame before it is rendered too)
  live [--device NAME]    visualise what the computer plays (the sound server's monitor
                          of the default output, or the source NAME) in a window
  config [show]           print the profile file and the module's three switches
  config set KEY VALUE    set Blocky, Seasick or DynamicSize to on or off

options:
  -o, --output OUT        the file to write (render, still)
  --size WxH              picture size, each side 16..8192 (default 1280x720)
  --fps N                 frames per second, 1..240 (default 60)
  --start T               begin at T (play, render)
  --duration T            play or render T at most
  --at T                  the time of the still
                          times are seconds (90, 1.5) or m:ss (1:30, 1:02:03)
  --profile PATH          the profile file (default $XDG_CONFIG_HOME/vorbel/vorbel.ini)
  --trails[=N]            fade the previous frame instead of clearing it, N 1..255
                          (default 192 when given without N; 0 is off)
  --demo                  use the built-in demo tune
  --no-audio              render pictures only
  --quality Q             render: low, medium (default) or high; constant quality with a
                          bitrate cap (medium: luma PSNR above 38 dB at every size)
  --fullscreen            start in fullscreen (play, live; where the video sink can)
  -f, --force             overwrite an existing output
  --progress              a progress line on stderr even when it is not a terminal
  -v, --verbose           debug details with every error
  -h, --help              this text
  --version               the version

exit codes:
  0  success
  1  bad command line (unknown option, bad --size, --fps or time, missing -o)
  2  the run failed: missing, unreadable or undecodable input, unwritable or
     existing output, missing GStreamer plugin, pipeline error
)";

constexpr const char *VERSION_TEXT = "vorbel 1.01\n";

bool wants_help(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return argc > 1 && std::strcmp(argv[1], "help") == 0;
}

int run_command(const Options &options)
{
    if (options.command == "config")
        return run_config(options);
    init_gstreamer(options.verbose);
    if (options.command == "play")
        return run_play(options);
    if (options.command == "render")
        return run_render(options);
    if (options.command == "still")
        return run_still(options);
    return run_live(options);
}

} // namespace

int main(int argc, char **argv)
{
    if (wants_help(argc, argv)) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION_TEXT, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(HELP_TEXT, stderr);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    if (command != "play" && command != "render" && command != "still" && command != "live" &&
        command != "config")
        return fail(EXIT_USAGE, command, "unknown command (see vorbel --help)");
    Options options;
    if (!parse_command_line(argc, argv, &options))
        return EXIT_USAGE;
    return run_command(options);
}
