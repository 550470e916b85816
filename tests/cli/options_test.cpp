// tests/cli/options_test.cpp - the command line: times, sizes, frame rates and option rules.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorbel::cli;

namespace {

constexpr int64_t MS = 1000000; // nanoseconds per millisecond

// Runs the parser over "vorbel" + args; stderr lines are not checked here.
bool parse(std::vector<std::string> args, Options *options)
{
    args.insert(args.begin(), "vorbel");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), options);
}

} // namespace

// Each expected value is worked out by hand: m:ss is minutes * 60 + seconds, a fraction counts
// in tenths, hundredths... and digits below a nanosecond are dropped.
TEST(TimeOption, ReadsSecondsAndClockForms)
{
    struct Case {
        const char *text;
        int64_t nanoseconds;
    };
    constexpr Case cases[] = {
        {"0", 0},
        {"90", 90000 * MS},
        {"1.5", 1500 * MS},
        {"0.25", 250 * MS},
        {"1:30", 90000 * MS},
        {"0:05", 5000 * MS},
        {"1:30.25", 90250 * MS},
        {"1:02:03", 3723000 * MS},
        {"2.0000000019", 2000000001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t value = -7;
        ASSERT_TRUE(parse_time(c.text, &value));
        EXPECT_EQ(value, c.nanoseconds);
    }
}

TEST(TimeOption, RefusesMalformedTimes)
{
    const char *bad[] = {"",      "-1",  "1.",   ".5",         "1:5", "1:60", "1:30:",
                         "1::30", "abc", "1.5s", "1:02:03:04", " 1",  "1e3",  "99999999"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        int64_t value = -7;
        EXPECT_FALSE(parse_time(text, &value));
        EXPECT_EQ(value, -7); // a refused text leaves the old value
    }
}

TEST(TimeOption, FormatsMinutesAndHours)
{
    EXPECT_EQ(format_time(0), "0:00");
    EXPECT_EQ(format_time(59999 * MS), "0:59"); // rounds down
    EXPECT_EQ(format_time(90000 * MS), "1:30");
    EXPECT_EQ(format_time(3723000 * MS), "1:02:03");
    EXPECT_EQ(format_time(300 * MS, 1), "0:00.3");
    EXPECT_EQ(format_time(59999 * MS, 2), "0:59.99"); // rounds down, as a clock counts
    EXPECT_EQ(format_time(3723050 * MS, 3), "1:02:03.050");
    EXPECT_EQ(format_time(1999999999, 9), "0:01.999"); // milliseconds at most
}

// Two times a line compares get the fraction only where whole seconds would read the same.
TEST(TimeOption, FormatsComparedTimesApart)
{
    struct Case {
        int64_t first, second;
        const char *first_text, *second_text;
    };
    constexpr Case cases[] = {
        {5000 * MS, 3200 * MS, "0:05", "0:03"},     // whole seconds tell them apart
        {300 * MS, 100 * MS, "0:00.3", "0:00.1"},   // 0:00 twice would be wrong
        {150 * MS, 100 * MS, "0:00.15", "0:00.10"}, // tenths are not enough
        {5300 * MS, 5100 * MS, "0:05.3", "0:05.1"},
        {100 * MS + 4, 100 * MS, "0:00.100", "0:00.100"}, // apart below a millisecond only
        {5000 * MS, 5000 * MS, "0:05", "0:05"},           // equal and whole
        {100 * MS, 100 * MS, "0:00.1", "0:00.1"},         // equal, shown as given
        {61250 * MS, 61250 * MS, "1:01.25", "1:01.25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        const std::pair<std::string, std::string> texts = format_times_apart(c.first, c.second);
        EXPECT_EQ(texts.first, c.first_text);
        EXPECT_EQ(texts.second, c.second_text);
    }
    EXPECT_EQ(past_end_text("--at", 300 * MS, 100 * MS), "--at 0:00.3 is past the end (0:00.1)");
}

TEST(SizeOption, AcceptsSidesWithinLimitsOnly)
{
    struct Case {
        const char *text;
        bool good;
        int width, height;
    };
    constexpr Case cases[] = {
        {"1280x720", true, 1280, 720}, {"16x16", true, 16, 16},   {"8192x8192", true, 8192, 8192},
        {"15x100", false, 0, 0},       {"100x8193", false, 0, 0}, {"1280", false, 0, 0},
        {"1280x", false, 0, 0},        {"x720", false, 0, 0},     {"1280X720", false, 0, 0},
        {"1280x720x3", false, 0, 0},   {"-1x20", false, 0, 0},    {"0x0", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int width = 1, height = 1;
        ASSERT_EQ(parse_size(c.text, &width, &height), c.good);
        if (c.good) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

// The 16:9 heights by name, the square feed frame and the upright short video; the names are
// written exactly.
TEST(SizeOption, TakesTheNamedSizes)
{
    struct Case {
        const char *text;
        int width, height;
    };
    constexpr Case cases[] = {
        {"720p", 1280, 720}, {"1080p", 1920, 1080},  {"1440p", 2560, 1440},
        {"4k", 3840, 2160},  {"square", 1080, 1080}, {"vertical", 1080, 1920},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int width = 1, height = 1;
        ASSERT_TRUE(parse_size(c.text, &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    for (const char *bad : {"4K", "1080", "1080P", "verticalx", "p", ""}) {
        SCOPED_TRACE(bad);
        int width = 1, height = 1;
        EXPECT_FALSE(parse_size(bad, &width, &height));
    }
}

TEST(ColourOption, ReadsSixHexDigitsAfterAHash)
{
    struct Case {
        const char *text;
        bool good;
        uint32_t colour;
    };
    constexpr Case cases[] = {
        {"#000000", true, 0x000000}, {"#ffffff", true, 0xffffff}, {"#1A2b3C", true, 0x1a2b3c},
        {"#c86432", true, 0xc86432}, {"#12345", false, 0},        {"#1234567", false, 0},
        {"#12345g", false, 0},       {"123456", false, 0},        {"#", false, 0},
        {"# 12345", false, 0},       {"#-12345", false, 0},       {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t colour = 7;
        ASSERT_EQ(parse_colour(c.text, &colour), c.good);
        EXPECT_EQ(colour, c.good ? c.colour : 7u);
    }
}

// The background, its dim and the title are taken by every drawing command; a colour that
// does not parse, a dim past 100 and a place other than top or bottom are refused.
TEST(CommandLine, TakesTheBackgroundAndTheTitle)
{
    Options options;
    EXPECT_EQ(options.background_dim, DEFAULT_BACKGROUND_DIM);
    EXPECT_EQ(options.title_at, TitlePlace::BOTTOM);
    ASSERT_TRUE(parse({"render", "song.mp3", "--background", "cover", "--background-dim=0",
                       "--title", "auto", "--title-at", "top", "--size", "vertical", "-o", "a.mp4"},
                      &options));
    EXPECT_EQ(options.background, "cover");
    EXPECT_EQ(options.background_dim, 0);
    EXPECT_EQ(options.title, "auto");
    EXPECT_EQ(options.title_at, TitlePlace::TOP);
    EXPECT_EQ(options.width, 1080);
    EXPECT_EQ(options.height, 1920);
    for (const char *command : {"play", "still", "live"}) {
        SCOPED_TRACE(command);
        Options taken;
        ASSERT_TRUE(parse({command, "--background", "#102030", "--background-dim", "100", "--title",
                           "Artist - Song", "--title-at", "bottom"},
                          &taken));
        EXPECT_EQ(taken.background, "#102030");
        EXPECT_EQ(taken.background_dim, 100);
        EXPECT_EQ(taken.title, "Artist - Song");
    }
    const std::vector<std::vector<std::string>> bad = {
        {"render", "--background", "#abc"},    {"render", "--background", ""},
        {"render", "--background-dim", "101"}, {"render", "--background-dim", "-1"},
        {"render", "--background-dim", "5%"},  {"render", "--title", ""},
        {"render", "--title-at", "middle"},    {"config", "--title", "x"},
    };
    for (const auto &args : bad) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        Options refused;
        EXPECT_FALSE(parse(args, &refused));
    }
}

TEST(FpsOption, AcceptsWholeRatesUpTo240)
{
    int fps = 0;
    EXPECT_TRUE(parse_fps("1", &fps));
    EXPECT_EQ(fps, 1);
    EXPECT_TRUE(parse_fps("240", &fps));
    EXPECT_EQ(fps, 240);
    for (const char *bad : {"0", "241", "29.97", "30/1", "", "sixty"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_fps(bad, &fps));
    }
}

TEST(CommandLine, FillsOptionsFromBothValueForms)
{
    Options options;
    ASSERT_TRUE(parse({"render", "song.flac", "-o", "out.webm", "--size=640x360", "--fps", "30",
                       "--start", "1:00", "--duration=2.5", "--trails", "--no-audio", "-f"},
                      &options));
    EXPECT_EQ(options.command, "render");
    EXPECT_EQ(options.inputs, std::vector<std::string>{"song.flac"});
    EXPECT_EQ(options.output, "out.webm");
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.height, 360);
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.start, 60000 * MS);
    EXPECT_EQ(options.duration, 2500 * MS);
    EXPECT_EQ(options.trails, DEFAULT_TRAILS);
    EXPECT_TRUE(options.no_audio);
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.preset, Preset::MEDIUM); // the default
    Options small;
    ASSERT_TRUE(parse({"render", "--preset", "small", "-o", "out.mp4"}, &small));
    EXPECT_EQ(small.preset, Preset::SMALL);
    Options fast;
    ASSERT_TRUE(parse({"render", "--preset=fast", "-o", "out.mp4"}, &fast));
    EXPECT_EQ(fast.preset, Preset::FAST);
}

// "--trails FILE" must not swallow FILE: the strength is only ever given after '='.
TEST(CommandLine, TrailsTakesItsStrengthOnlyAfterEquals)
{
    Options options;
    ASSERT_TRUE(parse({"play", "--trails", "song.flac"}, &options));
    EXPECT_EQ(options.trails, DEFAULT_TRAILS);
    EXPECT_EQ(options.inputs, std::vector<std::string>{"song.flac"});
    Options exact;
    ASSERT_TRUE(parse({"play", "--trails=40"}, &exact));
    EXPECT_EQ(exact.trails, 40);
    Options off;
    EXPECT_FALSE(parse({"play", "--trails=256"}, &off));
}

// The switches take the words vorbel config set takes, in any case; each sets only its own
// switch, and a switch left out keeps the profile's value.
TEST(CommandLine, SetsSwitchesForOneRun)
{
    struct Case {
        const char *value;
        SwitchSetting setting;
    };
    constexpr Case cases[] = {
        {"on", SwitchSetting::ON},  {"OFF", SwitchSetting::OFF}, {"1", SwitchSetting::ON},
        {"0", SwitchSetting::OFF},  {"True", SwitchSetting::ON}, {"false", SwitchSetting::OFF},
        {"yes", SwitchSetting::ON}, {"No", SwitchSetting::OFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Options options;
        ASSERT_TRUE(parse({"still", "--seasick", c.value, "--dynamic-size=off"}, &options));
        EXPECT_EQ(options.switches[0], SwitchSetting::PROFILE);
        EXPECT_EQ(options.switches[1], c.setting);
        EXPECT_EQ(options.switches[2], SwitchSetting::OFF);
    }
    for (const char *bad : {"", "2", "onn", "of", "y", "enabled"}) {
        SCOPED_TRACE(bad);
        Options options;
        EXPECT_FALSE(parse({"render", "--blocky", bad}, &options));
    }
}

TEST(CommandLine, RefusesWrongUse)
{
    const std::vector<std::vector<std::string>> bad = {
        {"render", "--bogus"},         {"render", "-o"}, // value missing
        {"render", "--size", "big"},   {"render", "--fps", "0"},
        {"render", "--start", "1:75"}, {"render", "--duration", "0"},  // nothing to render
        {"still", "--start", "3"},                                     // still takes --at
        {"play", "-o", "x.webm"},                                      // play writes nothing
        {"render", "--demo=yes"},                                      // a flag takes no value
        {"config", "--blocky", "on"},                                  // config set is for that
        {"play", "--seasick"},                                         // value missing
        {"live", "--device"},          {"render", "--preset", "slow"}, // not a preset
        {"still", "--preset", "fast"},                                 // still encodes no video
    };
    for (const auto &args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Options options;
        EXPECT_FALSE(parse(args, &options));
    }
}

TEST(CommandLine, TakesEverythingAfterDoubleDashAsInput)
{
    Options options;
    ASSERT_TRUE(parse({"play", "--", "-odd name.flac"}, &options));
    EXPECT_EQ(options.inputs, std::vector<std::string>{"-odd name.flac"});
}
