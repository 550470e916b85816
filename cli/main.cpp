// cli/main.cpp - the vorbel command: help, then one subcommand per file.
// The usage text comes from cli/help.txt (made into cli/help_text.h by the build). Each
// subcommand checks its options first (exit 1 on a bad command line), then builds and
// runs a GStreamer pipeline around the vorbelvis element (exit 2 when that fails).
#include "cli/config_command.h"
#include "cli/error_report.h"
#include "cli/gst_setup.h"
#include "cli/help_text.h"
#include "cli/live_command.h"
#include "cli/options.h"
#include "cli/play_command.h"
#include "cli/render_command.h"
#include "cli/run_profile.h"
#include "cli/still_command.h"
#include "module/version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace vorbel::cli;

// Returns the own help of a command (vorbel COMMAND --help), or nullptr when name is none.
const char *command_help(const std::string &name)
{
    for (const CommandHelp &entry : COMMAND_HELP) {
        if (name == entry.command)
            return entry.text;
    }
    return nullptr;
}

// Tells whether a first word that is no command names an input to play: a file that exists, a
// URI, or a name with a folder, a dot or a colon in it, so that a missing song.flac is reported
// as a missing file while a mistyped command is still an unknown command.
bool names_an_input(const char *word)
{
    struct stat info;
    return word[0] != '-' && (stat(word, &info) == 0 || std::strpbrk(word, "./:") != nullptr);
}

// Returns the help to print for a command line that asks for it: the command's own when it
// names one (vorbel render --help, vorbel help render), else the whole usage text.
const char *help_for(int argc, char **argv)
{
    const char *own = command_help(argv[1]);
    if (!own && argc > 2 && std::strcmp(argv[1], "help") == 0)
        own = command_help(argv[2]);
    return own ? own : HELP_TEXT;
}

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

// Flushes standard output and reports a write that failed (a full disk, a closed pipe): the
// text the user asked for is lost, so a run that went well otherwise fails with EXIT_FAILED.
// write_errno is the error of a write that failed before (a text larger than the buffer is
// written out, and fails, before the flush).
int finish_output(int code, int write_errno = 0)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout))
        return code;
    const int cause = !flushed && errno != 0 ? errno : write_errno;
    const std::string reason = cause != 0 ? std::strerror(cause) : "write error";
    report("standard output", "cannot write: " + reason);
    return code != 0 ? code : EXIT_FAILED;
}

int run_drawing_command(const Options &options)
{
    if (options.command == "play")
        return run_play(options);
    if (options.command == "render")
        return run_render(options);
    if (options.command == "still")
        return run_still(options);
    return run_live(options);
}

// Runs a drawing command; switches set for this run only are read from a private profile
// (made from the user's, or from none when that cannot be read, after the same warning as
// without them), removed again once the command has returned (each command turns its
// interrupts into a return, so that covers Ctrl-C too).
int run_with_switches(const Options &options)
{
    warn_if_profile_unreadable(options);
    if (!sets_switches(options))
        return run_drawing_command(options);
    RunProfile profile;
    if (const int code = make_run_profile(options, &profile))
        return code;
    Options own = options;
    own.profile = profile.path;
    const int result = run_drawing_command(own);
    remove_run_profile(&profile);
    return result;
}

int run_command(const Options &options)
{
    if (options.command == "config")
        return run_config(options);
    init_gstreamer(options.verbose);
    return run_with_switches(options);
}

} // namespace

int main(int argc, char **argv)
{
    // A file as the first word plays it: vorbel song.flac is vorbel play song.flac.
    static char play_word[] = "play";
    std::vector<char *> words(argv, argv + argc);
    if (argc > 1 && !command_help(argv[1]) && names_an_input(argv[1]))
        words.insert(words.begin() + 1, play_word);
    argc = static_cast<int>(words.size());
    words.push_back(nullptr);
    argv = words.data();
    if (wants_help(argc, argv)) {
        errno = 0;
        const bool written = std::fputs(help_for(argc, argv), stdout) != EOF;
        return finish_output(0, written ? 0 : errno);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorbel %s\n", vorbel::VERSION_TEXT);
        return finish_output(0);
    }
    if (argc < 2) {
        std::fputs(HELP_TEXT, stderr);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    if (!command_help(command))
        return fail(EXIT_USAGE, command, "unknown command (see vorbel --help)");
    // A reader of stderr that went away (vorbel render --progress 2>&1 | head) must not end a
    // render half-way: its lines are lost, the render goes on.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!parse_command_line(argc, argv, &options))
        return EXIT_USAGE;
    return finish_output(run_command(options));
}
