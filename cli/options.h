// cli/options.h - the command line of every vorbel subcommand: one parser, one record.
#pragma once

#include "core/default_video.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorbel::cli {

constexpr int EXIT_USAGE = 1;  // the command line was wrong
constexpr int EXIT_FAILED = 2; // the run itself failed: file, decode, plugin, pipeline, write

constexpr int64_t NSECONDS_PER_SECOND = 1000000000;
constexpr int64_t TIME_NONE = -1; // a time option that was not given

// --background-dim without the option: how much a background is darkened, in percent. A bright
// photo at full strength leaves the added glow no room below 255 (see core/frame_blend.h).
constexpr int DEFAULT_BACKGROUND_DIM = 40;

// The --quality levels of render: how closely the encoded video follows the drawn frames.
enum class Quality { LOW, MEDIUM, HIGH };

// The --preset levels of render: how much encoding time is spent to make the file smaller.
enum class Preset { FAST, MEDIUM, SMALL };

// Where --title-at puts the title: along the top or the bottom edge of the frame.
enum class TitlePlace { TOP, BOTTOM };

// What one run does with one of the module's switches: keep the profile's value, or set it
// off or on for this run only (--blocky, --seasick, --dynamic-size).
enum class SwitchSetting : int8_t { PROFILE, OFF, ON };
constexpr int SWITCH_COUNT = 3; // Blocky, Seasick, DynamicSize: the profile's keys, in its order

// Everything a subcommand may be told; each subcommand accepts its own subset.
struct Options {
    std::string command;                          // play, render, still, live, config
    std::vector<std::string> inputs;              // positional arguments after the subcommand
    std::string output;                           // -o
    std::string profile;                          // --profile; empty: the element's default
    std::string device;                           // --device (live)
    int width = vorbel_core::DEFAULT_VIDEO_WIDTH; // --size WxH
    int height = vorbel_core::DEFAULT_VIDEO_HEIGHT;
    int fps = vorbel_core::DEFAULT_VIDEO_FPS; // --fps
    int64_t start = TIME_NONE;                // --start, nanoseconds
    int64_t duration = TIME_NONE;             // --duration, nanoseconds
    int64_t at = TIME_NONE;                   // --at (still), nanoseconds
    int trails = 0;                           // --trails[=N], 0 off .. 255
    Quality quality = Quality::MEDIUM;        // --quality (render)
    Preset preset = Preset::MEDIUM;           // --preset (render)
    bool demo = false;                        // --demo: the built-in tune even when FILE is absent
    bool fullscreen = false;                  // --fullscreen (play, live)
    bool no_audio = false;                    // --no-audio (render)
    bool force = false;                       // --force: overwrite an existing output
    bool skip_existing = false;               // --skip-existing: a made output is no failure
    std::string report;                       // --report FILE.jsonl; "" none
    bool progress = false;  // --progress: a progress line even when not a terminal
    bool verbose = false;   // -v: debug details with every error
    std::string background; // --background: IMAGE, #RRGGBB, cover; "" none
    int background_dim = DEFAULT_BACKGROUND_DIM; // --background-dim, percent 0..100
    std::string title;                           // --title: auto or the text; "" none
    TitlePlace title_at = TitlePlace::BOTTOM;    // --title-at

    // --blocky, --seasick, --dynamic-size, in the profile's key order
    SwitchSetting switches[SWITCH_COUNT] = {};

    // The options as given, each with its value, less those that name or guard the outputs of
    // a run of many inputs (-o, --force, --skip-existing, --report, --progress): what every one
    // of its songs is rendered with.
    std::vector<std::string> song_options;
};

// Parses a time given as seconds ("90", "1.5") or minutes and seconds ("1:30", "1:30.25",
// "1:02:03"); stores nanoseconds and returns true, false for anything else.
bool parse_time(const std::string &text, int64_t *nanoseconds);

// Parses "WIDTHxHEIGHT" with both sides in MIN_SIDE..MAX_SIDE, or a named size (720p, 1080p,
// 1440p, 4k, square, vertical).
bool parse_size(const std::string &text, int *width, int *height);

// Parses a colour written "#RRGGBB" (hex digits, either case) into a 0x00RRGGBB word.
bool parse_colour(const std::string &text, uint32_t *colour);

// Parses a whole frame rate in 1..MAX_FPS.
bool parse_fps(const std::string &text, int *fps);

// Parses a --quality level name (low, medium, high).
bool parse_quality(const std::string &text, Quality *quality);

// Parses the ways a user writes on and off (on, off, 1, 0, true, false, yes, no; case ignored).
bool parse_switch(const std::string &text, bool *on);

// Parses a --preset level name (fast, medium, small).
bool parse_preset(const std::string &text, Preset *preset);

// The most digits of a second that times are written with: milliseconds.
constexpr int MOST_FRACTION_DIGITS = 3;

// Formats nanoseconds as m:ss (h:mm:ss from an hour on), with fraction_digits (0 to
// MOST_FRACTION_DIGITS) digits of the second after a point, rounded down as a clock counts.
std::string format_time(int64_t nanoseconds, int fraction_digits = 0);

// Formats two times that a line compares, as format_time does, with the fewest digits of the
// second that tell them apart (that show an equal pair whole, to the millisecond): 0:05 and
// 0:03, but 0:00.3 and 0:00.1 where whole seconds would give 0:00 twice.
std::pair<std::string, std::string> format_times_apart(int64_t first, int64_t second);

// Returns "OPTION T is past the end (LENGTH)", the two times as format_times_apart writes them.
std::string past_end_text(const char *option, int64_t time, int64_t length);

// Fills options from argv (argv[1] is the subcommand); prints one error line and returns false
// when an argument is unknown, lacks its value or has a bad value.
bool parse_command_line(int argc, char **argv, Options *options);

// Returns the name of every option the parser takes, long and short ("--output", "-o", ...);
// --help and --version are the command's own, before any parsing.
std::vector<std::string> option_names();

// Returns the subcommands that take an option, given by its long or short name, space-separated
// ("play render"); "" for an option the parser does not know.
std::string option_commands(const std::string &name);

// Prints one error line "vorbel: SUBJECT: PROBLEM" to stderr as warn does and returns code.
int fail(int code, const std::string &subject, const std::string &problem);

// Prints the one-line error "vorbel: SUBJECT: PROBLEM" and returns false, for a step that
// fails without choosing the exit code (its caller does); fail() is for an exit code.
bool report(const std::string &subject, const std::string &problem);

// Prints one warning line "vorbel: SUBJECT: PROBLEM" to stderr, control characters written
// out as \n, \t, \xHH; the run goes on.
void warn(const std::string &subject, const std::string &problem);

constexpr int MIN_SIDE = vorbel_core::MIN_VIDEO_SIDE; // the sides every host takes
constexpr int MAX_SIDE = vorbel_core::MAX_VIDEO_SIDE;
constexpr int MAX_FPS = 240;
constexpr int DEFAULT_TRAILS = 192; // --trails without a value: a clear but short afterglow

} // namespace vorbel::cli
