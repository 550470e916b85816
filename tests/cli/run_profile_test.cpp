// tests/cli/run_profile_test.cpp - --blocky, --seasick and --dynamic-size: each changes the
// picture exactly as the same value in the profile would, for one run only, leaves the user's
// profile byte for byte as it was, and leaves no private profile behind, whatever the outcome.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorbel_test;

namespace {

// A profile a user wrote by hand: comments, CRLF line ends, spacing, another section, and only
// one of the switches, so that a save by the module into it would add keys and "Version".
constexpr char USER_PROFILE[] = "; my switches\r\n[vorbel]\r\nBlocky = 1 ; squares\r\n\r\n"
                                "[elsewhere]\r\nSeasick=1\r\n";

// A run whose profile folder and temporary folder are the test's own.
class RunProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(dir.file("config").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(profile_folder().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(temp().c_str(), 0755), 0);
    }

    std::string profile_folder() const
    {
        return dir.file("config/vorbel");
    }
    std::string profile() const
    {
        return profile_folder() + "/vorbel.ini";
    }
    std::string temp() const
    {
        return dir.file("tmp");
    }

    RunResult run(std::vector<std::string> args)
    {
        return run_vorbel(args, dir, {"TMPDIR=" + temp()});
    }

    // Draws the still at 0:18 of the demo, in the chorus after a quiet verse, where each
    // switch shows: the sway, the order of opaque squares, the sizes against a decayed maximum.
    Picture still(const std::vector<std::string> &extra, const std::string &name)
    {
        std::vector<std::string> args = {"still", "--at", "18",      "--size", "96x64",
                                         "--fps", "30",   "--force", "-o",     dir.file(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        Picture picture;
        EXPECT_TRUE(load_picture(dir.file(name), &picture)) << name;
        return picture;
    }

    TempDir dir;
};

} // namespace

// For each switch: off and on differ; "--KEY V" over a profile saying the opposite draws what a
// profile saying V draws without the option; and the user's file keeps every byte.
TEST_F(RunProfile, SwitchesActForOneRunAndLeaveTheProfileAlone)
{
    struct Case {
        const char *option;
        const char *key;
    };
    constexpr Case cases[] = {
        {"--blocky", "Blocky"}, {"--seasick", "Seasick"}, {"--dynamic-size", "DynamicSize"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        write_file(profile(), std::string("[vorbel]\r\n") + c.key + "=1\r\n");
        const Picture profile_on = still({}, "profile-on.png");
        write_file(profile(), std::string("[vorbel]\r\n") + c.key + "=0\r\n");
        const Picture profile_off = still({}, "profile-off.png");
        ASSERT_NE(profile_on.pixels, profile_off.pixels);

        write_file(profile(), std::string(USER_PROFILE) + "[vorbel]\r\n" + c.key + "=1\r\n");
        const std::string before_off = read_file(profile());
        EXPECT_EQ(still({c.option, "off"}, "option-off.png").pixels, profile_off.pixels);
        EXPECT_EQ(read_file(profile()), before_off);

        write_file(profile(), std::string("[vorbel]\n") + c.key + "=0\n" + USER_PROFILE);
        const std::string before_on = read_file(profile());
        EXPECT_EQ(still({c.option, "on"}, "option-on.png").pixels, profile_on.pixels);
        EXPECT_EQ(read_file(profile()), before_on);
        EXPECT_TRUE(list_folder(temp()).empty());
    }
}

// Without a profile the switches still apply, and none is created; --profile names the file
// the run starts from.
TEST_F(RunProfile, StartsFromTheProfileGivenOrNone)
{
    const Picture glow = still({"--blocky", "no"}, "glow.png");
    EXPECT_FALSE(file_exists(profile()));
    write_file(dir.file("mine.ini"), "[vorbel]\nBlocky=1\n");
    const Picture squares = still({"--profile", dir.file("mine.ini")}, "squares.png");
    write_file(dir.file("mine.ini"), "[vorbel]\nBlocky=1\n");
    EXPECT_EQ(still({"--profile", dir.file("mine.ini"), "--blocky", "FALSE"}, "g.png").pixels,
              glow.pixels);
    EXPECT_NE(glow.pixels, squares.pixels);
    EXPECT_EQ(read_file(dir.file("mine.ini")), "[vorbel]\nBlocky=1\n");
    EXPECT_TRUE(list_folder(temp()).empty());
}

// A failed run and an interrupted one remove the private profile too.
TEST_F(RunProfile, LeavesNothingBehindOnFailureOrInterrupt)
{
    const RunResult missing =
        run({"render", dir.file("none.flac"), "--seasick", "on", "-o", dir.file("a.webm")});
    EXPECT_EQ(missing.exit_code, 2) << missing.err;
    EXPECT_TRUE(list_folder(temp()).empty());

    const RunningProgram render = start_program(
        {vorbel_program(), "render", "--progress", "--blocky", "off", "--size", "640x360", "-o",
         dir.file("long.webm")},
        [&] {
            std::vector<std::string> env = vorbel_environment(dir);
            env.push_back("TMPDIR=" + temp());
            return env;
        }(),
        dir.path());
    EXPECT_TRUE(wait_until([&] {
        return read_file(render.err_path).find("elapsed") != std::string::npos || has_ended(render);
    }));
    EXPECT_EQ(list_folder(temp()).size(), 1u); // the private folder, while the render runs
    kill(render.pid, SIGINT);
    const RunResult interrupted = finish_program(render, WAIT_LIMIT_SECONDS);
    EXPECT_EQ(interrupted.exit_code, 2) << interrupted.err;
    EXPECT_TRUE(list_folder(temp()).empty());
}

// A profile that is there but cannot be read (a folder, a named pipe that would keep a reader
// waiting for a writer, a file without read permission) gives one warning line and the run goes
// on, with a switch as without: from the values of a profile without keys, plus the switch. The
// user's file is left as it was. Root reads every file, so the command runs without the
// capabilities that let root pass over permissions (setpriv, from util-linux): root then reads
// a file of mode 0 no more than its owner may.
TEST_F(RunProfile, UnreadableProfileWarnsAndRunsWithOrWithoutASwitch)
{
    // A missing profile starts from the same values (a run without switches then saves them).
    const Picture start = still({"--profile", dir.file("none.ini")}, "start.png");
    const Picture glow = still({"--profile", dir.file("none2.ini"), "--blocky", "off"}, "glow.png");
    ASSERT_NE(start.pixels, glow.pixels);
    ASSERT_EQ(mkdir(dir.file("folder.ini").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0644), 0);
    write_file(dir.file("locked.ini"), "[vorbel]\nBlocky=0\nSeasick=0\n");
    ASSERT_EQ(chmod(dir.file("locked.ini").c_str(), 0), 0);
    struct Case {
        const char *name;
        const char *problem;
    };
    constexpr Case cases[] = {{"folder.ini", "Is a directory"},
                              {"pipe.ini", "not a regular file"},
                              {"locked.ini", "Permission denied"}};
    std::vector<std::string> env = vorbel_environment(dir);
    env.push_back("TMPDIR=" + temp());
    for (const Case &c : cases) {
        for (const bool with_switch : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (with_switch ? " --blocky off" : ""));
            const std::string profile = dir.file(c.name);
            std::vector<std::string> argv = {vorbel_program(), "still", "--at",    "18",
                                             "--size",         "96x64", "--fps",   "30",
                                             "--profile",      profile, "--force", "-o",
                                             dir.file("s.png")};
            if (with_switch)
                argv.insert(argv.end(), {"--blocky", "off"});
            if (geteuid() == 0)
                argv.insert(argv.begin(),
                            {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
            const RunResult run = run_program(argv, env, dir.path());
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(before_closing_line(run.err, dir.file("s.png")),
                      "vorbel: " + profile + ": cannot read the profile: " + c.problem +
                          "; every switch starts on\n");
            Picture picture;
            EXPECT_TRUE(load_picture(dir.file("s.png"), &picture));
            EXPECT_EQ(picture.pixels, with_switch ? glow.pixels : start.pixels);
            EXPECT_TRUE(list_folder(temp()).empty());
        }
    }
    struct stat info;
    ASSERT_EQ(stat(dir.file("pipe.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(list_folder(dir.file("folder.ini")).empty());
    ASSERT_EQ(stat(dir.file("locked.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0u);
    EXPECT_EQ(read_file(dir.file("locked.ini")), "[vorbel]\nBlocky=0\nSeasick=0\n");
}

// A value that is not on or off is a bad command line, for every command that takes the switch.
TEST_F(RunProfile, RefusesBadValues)
{
    const std::vector<std::vector<std::string>> cases = {
        {"play", "--blocky", "maybe"},
        {"render", "--seasick=2", "-o", dir.file("a.webm")},
        {"still", "--at", "1", "--dynamic-size", "", "-o", dir.file("s.png")},
        {"live", "--blocky=o"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args[0]);
        const RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(": expected on or off (1, 0, true, false, yes, no)\n"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_TRUE(dir.entries().size() == 1 && dir.entries()[0] == "tmp");
    EXPECT_TRUE(list_folder(temp()).empty());
}
