// cli/options.cpp - parses the vorbel command line into one Options record.
// Times, sizes and frame rates are checked here, so a subcommand only ever sees values it can
// use; each option names the subcommands that take it, and any other use is a usage error.
#include "cli/options.h"

#include "cli/progress_line.h"
#include "module/settings_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vorbel::cli {

namespace {

constexpr int64_t MAX_TIME_SECONDS = 100 * 3600; // far past any song; keeps the sums in range
constexpr int NANOSECOND_DIGITS = 9;

// One command-line option: its names, whether it takes a value, and who accepts it.
struct OptionRule {
    const char *name;     // long name, with the leading dashes
    const char *shorter;  // short alias or nullptr
    bool takes_value;     // a value follows (as the next argument or after '=')
    const char *commands; // space-separated subcommands that accept it
};

constexpr OptionRule OPTION_RULES[] = {
    {"--output", "-o", true, "render still"},
    {"--size", nullptr, true, "play render still live"},
    {"--fps", nullptr, true, "play render still live"},
    {"--start", nullptr, true, "play render"},
    {"--duration", nullptr, true, "play render"},
    {"--at", nullptr, true, "still"},
    {"--profile", nullptr, true, "play render still live config"},
    {"--device", nullptr, true, "live"},
    {"--trails", nullptr, false, "play render still live"},
    {"--quality", nullptr, true, "render"},
    {"--preset", nullptr, true, "render"},
    {"--demo", nullptr, false, "play render still"},
    {"--fullscreen", nullptr, false, "play live"},
    {"--no-audio", nullptr, false, "render"},
    {"--force", "-f", false, "render still"},
    {"--skip-existing", nullptr, false, "render still"},
    {"--report", nullptr, true, "render still"},
    {"--blocky", nullptr, true, "play render still live"},
    {"--seasick", nullptr, true, "play render still live"},
    {"--dynamic-size", nullptr, true, "play render still live"},
    {"--progress", nullptr, false, "play render still live"},
    {"--background", nullptr, true, "play render still live"},
    {"--background-dim", nullptr, true, "play render still live"},
    {"--title", nullptr, true, "play render still live"},
    {"--title-at", nullptr, true, "play render still live"},
    {"--verbose", "-v", false, "play render still live config"},
};

// The names of the --quality levels.
struct QualityName {
    const char *name;
    Quality quality;
};

constexpr QualityName QUALITY_NAMES[] = {
    {"low", Quality::LOW},
    {"medium", Quality::MEDIUM},
    {"high", Quality::HIGH},
};

// The ways of writing a switch's value, as vorbel config set and the switch options take them.
struct SwitchWord {
    const char *word;
    bool on;
};

constexpr SwitchWord SWITCH_WORDS[] = {
    {"on", true},   {"off", false},   {"1", true},   {"0", false},
    {"true", true}, {"false", false}, {"yes", true}, {"no", false},
};

// The options that set one of the module's switches for one run, in the profile's key order.
constexpr const char *SWITCH_OPTIONS[] = {"--blocky", "--seasick", "--dynamic-size"};
static_assert(sizeof SWITCH_OPTIONS / sizeof SWITCH_OPTIONS[0] == SWITCH_COUNT &&
                  SWITCH_COUNT == SETTING_COUNT,
              "one option for each of the profile's switches");

// The sizes --size takes by name: the usual video heights at 16:9, and the square and upright
// frames of feeds and short-video apps.
struct SizeName {
    const char *name;
    int width, height;
};

constexpr SizeName SIZE_NAMES[] = {
    {"720p", 1280, 720}, {"1080p", 1920, 1080},  {"1440p", 2560, 1440},
    {"4k", 3840, 2160},  {"square", 1080, 1080}, {"vertical", 1080, 1920},
};

// The names of the --preset levels.
struct PresetName {
    const char *name;
    Preset preset;
};

constexpr PresetName PRESET_NAMES[] = {
    {"fast", Preset::FAST},
    {"medium", Preset::MEDIUM},
    {"small", Preset::SMALL},
};

// Reads a run of decimal digits at text[*pos]; returns the count read (0 for none).
int read_digits(const std::string &text, size_t *pos, int64_t *value, int max_digits)
{
    int count = 0;
    *value = 0;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        if (count == max_digits)
            return -1;
        *value = *value * 10 + (text[*pos] - '0');
        ++*pos;
        ++count;
    }
    return count;
}

// Reads ".digits" at text[*pos] as nanoseconds; a missing fraction is 0.
bool read_fraction(const std::string &text, size_t *pos, int64_t *nanoseconds)
{
    *nanoseconds = 0;
    if (*pos == text.size() || text[*pos] != '.')
        return true;
    ++*pos;
    int64_t scale = NSECONDS_PER_SECOND;
    int count = 0;
    for (; *pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9'; ++*pos, ++count) {
        // Digits past the ninth are below a nanosecond and dropped: the time rounds down.
        if (count < NANOSECOND_DIGITS) {
            scale /= 10;
            *nanoseconds += (text[*pos] - '0') * scale;
        }
    }
    return count > 0;
}

bool command_accepts(const OptionRule &rule, const std::string &command)
{
    const std::string list = std::string(" ") + rule.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

const OptionRule *find_option(const std::string &name)
{
    for (const OptionRule &rule : OPTION_RULES) {
        if (name == rule.name || (rule.shorter && name == rule.shorter))
            return &rule;
    }
    return nullptr;
}

bool parse_background_dim(const std::string &text, int *dim)
{
    size_t pos = 0;
    int64_t value = 0;
    if (read_digits(text, &pos, &value, 3) <= 0 || pos != text.size() || value > 100)
        return false;
    *dim = static_cast<int>(value);
    return true;
}

// A background is a colour when it starts with '#'; an image named so is given as ./#name.
bool parse_background(const std::string &text)
{
    uint32_t colour = 0;
    return !text.empty() && (text[0] != '#' || parse_colour(text, &colour));
}

bool parse_title_place(const std::string &text, TitlePlace *place)
{
    if (text != "top" && text != "bottom")
        return false;
    *place = text == "top" ? TitlePlace::TOP : TitlePlace::BOTTOM;
    return true;
}

// Stores the value of an option of the picture around the visualisation; false when name is
// none of them.
bool apply_picture_value(const std::string &name, const std::string &value, Options *options,
                         bool *good, const char **expected)
{
    if (name == "--background") {
        options->background = value;
        *good = parse_background(value);
        *expected = "expected an image file, a colour #RRGGBB or cover";
    } else if (name == "--background-dim") {
        *good = parse_background_dim(value, &options->background_dim);
        *expected = "expected a dim in percent 0..100";
    } else if (name == "--title") {
        options->title = value;
        *good = !value.empty();
        *expected = "expected auto or the title's text";
    } else if (name == "--title-at") {
        *good = parse_title_place(value, &options->title_at);
        *expected = "expected top or bottom";
    } else {
        return false;
    }
    return true;
}

bool parse_trails(const std::string &text, int *trails)
{
    size_t pos = 0;
    int64_t value = 0;
    if (read_digits(text, &pos, &value, 3) <= 0 || pos != text.size() ||
        value > vorbel_core::MAX_TRAILS)
        return false;
    *trails = static_cast<int>(value);
    return true;
}

// Stores the value of a switch option; false when name is none or the value is bad.
bool apply_switch(const std::string &name, const std::string &value, Options *options, bool *good)
{
    for (int index = 0; index < SWITCH_COUNT; index++) {
        if (name != SWITCH_OPTIONS[index])
            continue;
        bool on = false;
        *good = parse_switch(value, &on);
        if (*good)
            options->switches[index] = on ? SwitchSetting::ON : SwitchSetting::OFF;
        return true;
    }
    return false;
}

// Stores the value of one option; prints the error and returns false when it is bad.
bool apply_value(const std::string &name, const std::string &value, Options *options)
{
    bool good = true;
    const char *expected = "";
    if (name == "--output") {
        options->output = value;
        good = !value.empty();
        expected = "expected a file name";
    } else if (name == "--size") {
        good = parse_size(value, &options->width, &options->height);
        static const std::string size_expected =
            "expected WIDTHxHEIGHT, each side " + std::to_string(MIN_SIDE) + ".." +
            std::to_string(MAX_SIDE) + ", or 720p, 1080p, 1440p, 4k, square, vertical";
        expected = size_expected.c_str();
    } else if (name == "--fps") {
        good = parse_fps(value, &options->fps);
        expected = "expected a whole frame rate 1..240";
    } else if (name == "--start" || name == "--duration" || name == "--at") {
        int64_t *target = name == "--start"      ? &options->start
                          : name == "--duration" ? &options->duration
                                                 : &options->at;
        good = parse_time(value, target);
        expected = "expected a time as seconds (90, 1.5) or m:ss (1:30)";
        if (good && name == "--duration" && *target == 0) {
            good = false;
            expected = "expected a duration above zero";
        }
    } else if (name == "--report") {
        options->report = value;
        good = !value.empty();
        expected = "expected a file name";
    } else if (name == "--profile") {
        options->profile = value;
        good = !value.empty();
        expected = "expected a file name";
    } else if (name == "--device") {
        options->device = value;
        good = !value.empty();
        expected = "expected an audio source name";
    } else if (name == "--trails") {
        good = parse_trails(value, &options->trails);
        static const std::string trails_expected =
            "expected a trail strength 0.." + std::to_string(vorbel_core::MAX_TRAILS);
        expected = trails_expected.c_str();
    } else if (name == "--quality") {
        good = parse_quality(value, &options->quality);
        expected = "expected low, medium or high";
    } else if (apply_switch(name, value, options, &good)) {
        expected = "expected on or off (1, 0, true, false, yes, no)";
    } else if (name == "--preset") {
        good = parse_preset(value, &options->preset);
        expected = "expected fast, medium or small";
    } else {
        apply_picture_value(name, value, options, &good, &expected);
    }
    return good || report(name + " " + value, expected);
}

void apply_flag(const std::string &name, Options *options)
{
    if (name == "--trails")
        options->trails = DEFAULT_TRAILS;
    else if (name == "--demo")
        options->demo = true;
    else if (name == "--fullscreen")
        options->fullscreen = true;
    else if (name == "--no-audio")
        options->no_audio = true;
    else if (name == "--force")
        options->force = true;
    else if (name == "--skip-existing")
        options->skip_existing = true;
    else if (name == "--progress")
        options->progress = true;
    else if (name == "--verbose")
        options->verbose = true;
}

// The options that name or guard a run's outputs, which a song of a run of many is not given.
constexpr const char *OUTPUT_OPTIONS[] = {"--output", "--force", "--skip-existing", "--report",
                                          "--progress"};

// Notes argv[first..last] (an option and its value) as an option of every song of the run.
void note_song_option(char **argv, int first, int last, const std::string &name, Options *options)
{
    for (const char *output_option : OUTPUT_OPTIONS) {
        if (name == output_option)
            return;
    }
    for (int index = first; index <= last; ++index)
        options->song_options.push_back(argv[index]);
}

// Handles the option in argv[*index] (and its value); returns false after printing an error.
bool parse_option(int argc, char **argv, int *index, Options *options)
{
    std::string name = argv[*index];
    std::string value;
    const size_t equals = name.find('=');
    const bool inline_value = name.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inline_value) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    const OptionRule *rule = find_option(name);
    if (!rule)
        return report(name, "unknown option (see vorbel --help)");
    name = rule->name;
    if (!command_accepts(*rule, options->command))
        return report(name, "not an option of vorbel " + options->command);
    // --trails takes its strength only after '=', so "--trails FILE" keeps FILE positional.
    const bool optional_value = name == "--trails";
    if (!rule->takes_value && !optional_value && inline_value)
        return report(name, "takes no value");
    if (rule->takes_value && !inline_value) {
        if (*index + 1 >= argc)
            return report(name, "needs a value");
        value = argv[++*index];
    }
    if (rule->takes_value || inline_value)
        return apply_value(name, value, options);
    apply_flag(name, options);
    return true;
}

// Returns text with each control character written out (\n, \r, \t, else \xHH), so that a
// name or value holding one can neither split the one line of a message nor move the cursor.
std::string escape_controls(const std::string &text)
{
    constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        out += '\\';
        if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            continue;
        }
        out += 'x';
        out += HEX[byte >> 4];
        out += HEX[byte & 0xf];
    }
    return out;
}

// Returns the nanoseconds of one step of the last of digits digits after the second's point.
int64_t digit_unit(int digits)
{
    int64_t unit = NSECONDS_PER_SECOND;
    for (int digit = 0; digit < digits; ++digit)
        unit /= 10;
    return unit;
}

} // namespace

int fail(int code, const std::string &subject, const std::string &problem)
{
    warn(subject, problem);
    return code;
}

bool report(const std::string &subject, const std::string &problem)
{
    warn(subject, problem);
    return false;
}

void warn(const std::string &subject, const std::string &problem)
{
    end_shown_progress_line();
    std::fprintf(stderr, "vorbel: %s: %s\n", escape_controls(subject).c_str(),
                 escape_controls(problem).c_str());
}

bool parse_time(const std::string &text, int64_t *nanoseconds)
{
    size_t pos = 0;
    int64_t seconds = 0;
    if (read_digits(text, &pos, &seconds, 6) <= 0)
        return false;
    // Each ":ss" shifts what came before up by a factor of 60; ss itself stays below 60.
    for (int groups = 0; pos < text.size() && text[pos] == ':'; ++groups) {
        ++pos;
        int64_t part = 0;
        if (groups == 2 || read_digits(text, &pos, &part, 2) != 2 || part >= 60)
            return false;
        seconds = seconds * 60 + part;
    }
    int64_t fraction = 0;
    if (!read_fraction(text, &pos, &fraction) || pos != text.size())
        return false;
    if (seconds > MAX_TIME_SECONDS)
        return false;
    *nanoseconds = seconds * NSECONDS_PER_SECOND + fraction;
    return true;
}

bool parse_switch(const std::string &text, bool *on)
{
    for (const SwitchWord &entry : SWITCH_WORDS) {
        if (strcasecmp(entry.word, text.c_str()) == 0) {
            *on = entry.on;
            return true;
        }
    }
    return false;
}

bool parse_size(const std::string &text, int *width, int *height)
{
    for (const SizeName &entry : SIZE_NAMES) {
        if (text == entry.name) {
            *width = entry.width;
            *height = entry.height;
            return true;
        }
    }
    size_t pos = 0;
    int64_t w = 0, h = 0;
    if (read_digits(text, &pos, &w, 5) <= 0 || pos == text.size() || text[pos] != 'x')
        return false;
    ++pos;
    if (read_digits(text, &pos, &h, 5) <= 0 || pos != text.size())
        return false;
    if (w < MIN_SIDE || w > MAX_SIDE || h < MIN_SIDE || h > MAX_SIDE)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool parse_colour(const std::string &text, uint32_t *colour)
{
    constexpr size_t COLOUR_DIGITS = 6;
    if (text.size() != COLOUR_DIGITS + 1 || text[0] != '#')
        return false;
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *colour = value;
    return true;
}

bool parse_fps(const std::string &text, int *fps)
{
    size_t pos = 0;
    int64_t value = 0;
    if (read_digits(text, &pos, &value, 3) <= 0 || pos != text.size())
        return false;
    if (value < 1 || value > MAX_FPS)
        return false;
    *fps = static_cast<int>(value);
    return true;
}

bool parse_quality(const std::string &text, Quality *quality)
{
    for (const QualityName &entry : QUALITY_NAMES) {
        if (text == entry.name) {
            *quality = entry.quality;
            return true;
        }
    }
    return false;
}

bool parse_preset(const std::string &text, Preset *preset)
{
    for (const PresetName &entry : PRESET_NAMES) {
        if (text == entry.name) {
            *preset = entry.preset;
            return true;
        }
    }
    return false;
}

std::string format_time(int64_t nanoseconds, int fraction_digits)
{
    const int64_t time = nanoseconds < 0 ? 0 : nanoseconds;
    const int64_t total = time / NSECONDS_PER_SECOND;
    char text[48];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    const int digits = std::min(std::max(fraction_digits, 0), MOST_FRACTION_DIGITS);
    if (digits == 0)
        return text;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%0*lld", digits,
                  static_cast<long long>(time % NSECONDS_PER_SECOND / digit_unit(digits)));
    return text + std::string(fraction);
}

std::pair<std::string, std::string> format_times_apart(int64_t first, int64_t second)
{
    // The fewest digits at which the texts differ, or, for equal times, at which the time is
    // whole to the millisecond (no digit after them would be other than 0).
    const int64_t millisecond = digit_unit(MOST_FRACTION_DIGITS);
    const int64_t shown = std::max<int64_t>(first, 0) % NSECONDS_PER_SECOND / millisecond;
    const auto tells = [&](int digits) {
        return first != second ? format_time(first, digits) != format_time(second, digits)
                               : shown * millisecond % digit_unit(digits) == 0;
    };
    int digits = 0;
    while (digits < MOST_FRACTION_DIGITS && !tells(digits))
        ++digits;
    return {format_time(first, digits), format_time(second, digits)};
}

std::string past_end_text(const char *option, int64_t time, int64_t length)
{
    const std::pair<std::string, std::string> texts = format_times_apart(time, length);
    return std::string(option) + " " + texts.first + " is past the end (" + texts.second + ")";
}

bool parse_command_line(int argc, char **argv, Options *options)
{
    if (argc < 2)
        return false;
    options->command = argv[1];
    bool only_positional = false;
    for (int index = 2; index < argc; ++index) {
        const std::string arg = argv[index];
        if (!only_positional && arg == "--") {
            only_positional = true;
        } else if (!only_positional && arg.size() > 1 && arg[0] == '-') {
            const int first = index;
            if (!parse_option(argc, argv, &index, options))
                return false;
            const std::string name = arg.substr(0, arg.find('='));
            note_song_option(argv, first, index, find_option(name)->name, options);
        } else {
            options->inputs.push_back(arg);
        }
    }
    return true;
}

std::vector<std::string> option_names()
{
    std::vector<std::string> names;
    for (const OptionRule &rule : OPTION_RULES) {
        names.push_back(rule.name);
        if (rule.shorter)
            names.push_back(rule.shorter);
    }
    return names;
}

std::string option_commands(const std::string &name)
{
    const OptionRule *rule = find_option(name);
    return rule ? rule->commands : "";
}

} // namespace vorbel::cli
