// tests/fuzz/cli_names_fuzz.cpp - the vorbel command's own parsers on arbitrary text: sizes,
// frame rates, times, output names and whole command lines. Properties checked:
// - a size it accepts is WIDTHxHEIGHT in decimal digits with both sides in 16..8192, and the
//   numbers are those the digits say; a plain decimal size in range is always accepted;
// - a frame rate it accepts is decimal digits with the value 1..240; every plain 1..240 passes;
// - a time it accepts reads as the same number of nanoseconds when worked out apart from the
//   parser (seconds, m:ss or h:mm:ss, an optional fraction of which nine digits count), and the
//   time printed by format_time reads back as that time rounded down to the second;
// - an output name without '%' is of the type its extension says (case aside); one taken as a
//   PNG sequence has one "%d" or "%0Nd" in its file name and ends in ".png", and its frame
//   names are the name with the number written in, different for every frame;
// - after any command line it accepts, every value in the options is in its range.
// The parser prints one line per refused argument: run this target with -close_fd_mask=2.
#include "cli/options.h"
#include "cli/output_file.h"
#include "tests/fuzz/fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

using namespace vorbel::cli;

namespace {

constexpr size_t MAX_TEXT_BYTES = 64;
constexpr size_t MAX_NAME_BYTES = 5000; // past PATH_MAX: long names must fail, not shorten
constexpr int MAX_ARGUMENTS = 12;
constexpr int64_t NS_PER_SECOND = 1000000000;

bool IsDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Returns the value of up to 18 decimal digits; -1 for anything longer or not digits.
int64_t DecimalValue(const std::string &text)
{
    if (!IsDigits(text) || text.size() > 18)
        return -1;
    int64_t value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// The sizes --size takes by name, as its help lists them.
struct NamedSize {
    const char *name;
    int width, height;
};
constexpr NamedSize NAMED_SIZES[] = {
    {"720p", 1280, 720}, {"1080p", 1920, 1080},  {"1440p", 2560, 1440},
    {"4k", 3840, 2160},  {"square", 1080, 1080}, {"vertical", 1080, 1920},
};

const NamedSize *FindNamedSize(const std::string &text)
{
    for (const NamedSize &named : NAMED_SIZES) {
        if (text == named.name)
            return &named;
    }
    return nullptr;
}

void CheckSize(const std::string &text, int64_t width, int64_t height)
{
    int w = -1, h = -1;
    if (const NamedSize *named = FindNamedSize(text)) {
        FUZZ_REQUIRE(parse_size(text, &w, &h));
        FUZZ_REQUIRE(w == named->width && h == named->height);
    } else if (parse_size(text, &w, &h)) {
        const size_t x = text.find('x');
        FUZZ_REQUIRE(x != std::string::npos);
        FUZZ_REQUIRE(DecimalValue(text.substr(0, x)) == w);
        FUZZ_REQUIRE(DecimalValue(text.substr(x + 1)) == h);
        FUZZ_REQUIRE(w >= MIN_SIDE && w <= MAX_SIDE && h >= MIN_SIDE && h <= MAX_SIDE);
    }
    const std::string plain = std::to_string(width) + "x" + std::to_string(height);
    const bool inRange =
        width >= MIN_SIDE && width <= MAX_SIDE && height >= MIN_SIDE && height <= MAX_SIDE;
    FUZZ_REQUIRE(parse_size(plain, &w, &h) == inRange);
    if (inRange)
        FUZZ_REQUIRE(w == width && h == height);
}

void CheckFps(const std::string &text, int64_t rate)
{
    int fps = -1;
    if (parse_fps(text, &fps)) {
        FUZZ_REQUIRE(DecimalValue(text) == fps);
        FUZZ_REQUIRE(fps >= 1 && fps <= MAX_FPS);
    }
    const bool inRange = rate >= 1 && rate <= MAX_FPS;
    FUZZ_REQUIRE(parse_fps(std::to_string(rate), &fps) == inRange);
    if (inRange)
        FUZZ_REQUIRE(fps == rate);
}

// Works a time out apart from the parser: "S", "M:SS" or "H:MM:SS" in whole seconds (the
// groups after the first two digits below 60), then an optional '.' and at least one digit.
bool TimeValue(const std::string &text, int64_t *nanoseconds)
{
    const size_t dot = text.find('.');
    const std::string clock = text.substr(0, dot);
    int64_t fraction = 0;
    if (dot != std::string::npos) {
        const std::string digits = text.substr(dot + 1);
        if (!IsDigits(digits))
            return false;
        const std::string nine = (digits + "000000000").substr(0, 9);
        fraction = DecimalValue(nine);
    }
    std::vector<std::string> groups;
    for (size_t begin = 0;;) {
        const size_t colon = clock.find(':', begin);
        groups.push_back(clock.substr(begin, colon - begin));
        if (colon == std::string::npos)
            break;
        begin = colon + 1;
    }
    if (groups.size() > 3)
        return false;
    int64_t seconds = DecimalValue(groups[0]);
    if (seconds < 0 || seconds > NS_PER_SECOND)
        return false;
    for (size_t i = 1; i < groups.size(); i++) {
        const int64_t part = DecimalValue(groups[i]);
        if (groups[i].size() != 2 || part >= 60)
            return false;
        seconds = seconds * 60 + part;
    }
    *nanoseconds = seconds * NS_PER_SECOND + fraction;
    return true;
}

void CheckTime(const std::string &text)
{
    int64_t parsed = -7;
    if (!parse_time(text, &parsed))
        return;
    int64_t expected = -1;
    FUZZ_REQUIRE(TimeValue(text, &expected));
    FUZZ_REQUIRE(parsed == expected);
    const std::string printed = format_time(parsed);
    int64_t again = -7;
    FUZZ_REQUIRE(parse_time(printed, &again));
    FUZZ_REQUIRE(again == parsed / NS_PER_SECOND * NS_PER_SECOND);
}

bool EndsWithFolded(const std::string &text, const std::string &suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); i++) {
        char c = text[text.size() - suffix.size() + i];
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Writes frame index into the conversion at percent ("%d" or "%0Nd") of pattern.
std::string FrameNameOf(const std::string &pattern, size_t percent, int index)
{
    std::string number = std::to_string(index);
    size_t end = percent + 2;
    if (pattern[percent + 1] == '0') {
        const size_t width = static_cast<size_t>(pattern[percent + 2] - '0');
        number.insert(0, width > number.size() ? width - number.size() : 0, '0');
        end = percent + 4;
    }
    return pattern.substr(0, percent) + number + pattern.substr(end);
}

void CheckOutputName(const std::string &path)
{
    const OutputKind kind = classify_output(path);
    if (path.find('%') == std::string::npos) {
        const struct {
            const char *extension;
            OutputKind kind;
        } types[] = {{".webm", OutputKind::WEBM},
                     {".mkv", OutputKind::MKV},
                     {".mp4", OutputKind::MP4},
                     {".png", OutputKind::PNG}};
        OutputKind expected = OutputKind::UNKNOWN;
        for (const auto &type : types)
            expected = EndsWithFolded(path, type.extension) ? type.kind : expected;
        FUZZ_REQUIRE(kind == expected);
        return;
    }
    if (kind != OutputKind::PNG_SEQUENCE)
        return;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t percent = path.find('%', nameStart);
    FUZZ_REQUIRE(percent != std::string::npos && path.find('%', percent + 1) == std::string::npos);
    const std::string conversion = path.substr(percent, 4);
    FUZZ_REQUIRE(conversion.compare(0, 2, "%d") == 0 ||
                 (conversion.size() == 4 && conversion[1] == '0' && conversion[2] >= '1' &&
                  conversion[2] <= '9' && conversion[3] == 'd'));
    FUZZ_REQUIRE(EndsWithFolded(path, ".png"));
    // A '%' in the folder reaches sequence_frame_name written "%%", as the sink's location has it.
    std::string pattern;
    for (size_t i = 0; i < nameStart; i++)
        pattern += path[i] == '%' ? std::string("%%") : std::string(1, path[i]);
    pattern += path.substr(nameStart);
    const int frames[] = {0, 7, 99999999};
    for (int index : frames)
        FUZZ_REQUIRE(sequence_frame_name(pattern, index) == FrameNameOf(path, percent, index));
}

void CheckCommandLine(FuzzedDataProvider &input)
{
    static const char *const commands[] = {"play", "render", "still", "live", "config", "x"};
    std::vector<std::string> arguments = {"vorbel", input.PickValueInArray(commands)};
    const int count = input.ConsumeIntegralInRange(0, MAX_ARGUMENTS);
    for (int i = 0; i < count; i++)
        arguments.push_back(vorbel_fuzz::UpToNul(input.ConsumeRandomLengthString(MAX_TEXT_BYTES)));
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    Options options;
    if (!parse_command_line(static_cast<int>(arguments.size()), argv.data(), &options))
        return;
    FUZZ_REQUIRE(options.command == arguments[1]);
    FUZZ_REQUIRE(options.width >= MIN_SIDE && options.width <= MAX_SIDE);
    FUZZ_REQUIRE(options.height >= MIN_SIDE && options.height <= MAX_SIDE);
    FUZZ_REQUIRE(options.fps >= 1 && options.fps <= MAX_FPS);
    FUZZ_REQUIRE(options.start == TIME_NONE || options.start >= 0);
    FUZZ_REQUIRE(options.at == TIME_NONE || options.at >= 0);
    FUZZ_REQUIRE(options.duration == TIME_NONE || options.duration > 0);
    FUZZ_REQUIRE(options.trails >= 0 && options.trails <= 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = vorbel_fuzz::UpToNul(input.ConsumeRandomLengthString(MAX_TEXT_BYTES));
    const int64_t first = input.ConsumeIntegralInRange<int64_t>(-2, MAX_SIDE + 2);
    const int64_t second = input.ConsumeIntegralInRange<int64_t>(-2, MAX_SIDE + 2);
    CheckSize(text, first, second);
    CheckFps(text, first % (MAX_FPS + 3));
    CheckTime(text);
    CheckOutputName(vorbel_fuzz::UpToNul(input.ConsumeRandomLengthString(MAX_NAME_BYTES)));
    CheckCommandLine(input);
    return 0;
}
