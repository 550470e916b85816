// tests/cli/config_command_test.cpp - vorbel config reads the switches as the module does.
#include "run_vorbel.h"

#include "module/version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorbel_test;

// A fresh profile has no keys: the module's "99" default makes all three on.
TEST(ConfigCommand, ShowsMissingSwitchesAsOn)
{
    TempDir dir;
    const RunResult run = run_vorbel({"config", "show"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "profile: " + dir.path() +
                           "/config/vorbel/vorbel.ini\n"
                           "Blocky: on (not set; the module writes 1 on its next save)\n"
                           "Seasick: on (not set; the module writes 1 on its next save)\n"
                           "DynamicSize: on (not set; the module writes 1 on its next save)\n");
}

// The values a user may have typed, read by the module's rule: leading number, non-zero is on.
TEST(ConfigCommand, ReadsValuesTheWayTheModuleDoes)
{
    TempDir dir;
    write_file(dir.file("p.ini"),
               std::string("[other]\nBlocky=1\n[vorbel]\nBlocky=7up\nSeasick=  -1\n"
                           "DynamicSize=off\nVersion=") +
                   vorbel::VERSION_TEXT + "\n");
    const RunResult run = run_vorbel({"config", "--profile", dir.file("p.ini")}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Blocky: on (\"7up\")\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Seasick: on ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DynamicSize: off (\"off\")\n"), std::string::npos) << run.out;
}

TEST(ConfigCommand, SetWritesTheKeyAndKeepsTheRest)
{
    TempDir dir;
    const std::string profile = dir.file("deep/er/p.ini");
    const RunResult set = run_vorbel({"config", "set", "blocky", "off", "--profile", profile}, dir);
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, "Blocky: off\n");
    const RunResult set2 =
        run_vorbel({"config", "set", "Seasick", "yes", "--profile", profile}, dir);
    ASSERT_EQ(set2.exit_code, 0) << set2.err;
    const std::string text = read_file(profile);
    EXPECT_NE(text.find("[vorbel]"), std::string::npos) << text;
    EXPECT_NE(text.find("Blocky=0"), std::string::npos) << text;
    EXPECT_NE(text.find("Seasick=1"), std::string::npos) << text;
    const RunResult show = run_vorbel({"config", "show", "--profile", profile}, dir);
    EXPECT_NE(show.out.find("Blocky: off (\"0\")\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Seasick: on (\"1\")\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("DynamicSize: on (not set"), std::string::npos) << show.out;
}

// The switches set by config reach the module: Blocky off draws additively, a different picture.
TEST(ConfigCommand, SwitchesChangeWhatIsDrawn)
{
    TempDir dir;
    const std::string profile = dir.file("p.ini");
    auto still = [&](const char *name) {
        return run_vorbel(
            {"still", "--at", "9", "--size", "96x64", "--profile", profile, "-o", dir.file(name)},
            dir);
    };
    ASSERT_EQ(run_vorbel({"config", "set", "Blocky", "on", "--profile", profile}, dir).exit_code,
              0);
    ASSERT_EQ(still("blocky.png").exit_code, 0);
    ASSERT_EQ(run_vorbel({"config", "set", "Blocky", "off", "--profile", profile}, dir).exit_code,
              0);
    ASSERT_EQ(still("glow.png").exit_code, 0);
    Picture blocky, glow;
    ASSERT_TRUE(load_picture(dir.file("blocky.png"), &blocky));
    ASSERT_TRUE(load_picture(dir.file("glow.png"), &glow));
    EXPECT_NE(blocky.pixels, glow.pixels);
}

TEST(ConfigCommand, RefusesUnknownKeysAndValues)
{
    TempDir dir;
    const RunResult key = run_vorbel({"config", "set", "Colour", "on"}, dir);
    EXPECT_EQ(key.exit_code, 1);
    EXPECT_EQ(key.err, "vorbel: Colour: unknown setting (Blocky, Seasick or DynamicSize)\n");
    const RunResult value = run_vorbel({"config", "set", "Blocky", "maybe"}, dir);
    EXPECT_EQ(value.exit_code, 1);
    EXPECT_EQ(value.err, "vorbel: maybe: expected on or off (1, 0, true, false, yes, no)\n");
    const RunResult verb = run_vorbel({"config", "reset"}, dir);
    EXPECT_EQ(verb.exit_code, 1);
}

// A profile the user may not change, or that is no file, is refused with its reason; the file
// stays as it was. Root may write any file, but not one marked read-only for everybody.
TEST(ConfigCommand, RefusesProfilesItCannotUse)
{
    struct Case {
        const char *note;
        std::vector<std::string> args; // the profile is added
        const char *problem;
    };
    const Case cases[] = {
        {"read-only file",
         {"config", "set", "Blocky", "on"},
         "cannot write the profile: Permission denied"},
        {"folder, set",
         {"config", "set", "Blocky", "on"},
         "cannot write the profile: Is a directory"},
        {"folder, show", {"config", "show"}, "cannot read the profile: Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        TempDir dir;
        const std::string profile = dir.file("p.ini");
        const bool folder = std::string(c.note).find("folder") == 0;
        if (folder) {
            ASSERT_EQ(mkdir(profile.c_str(), 0755), 0);
        } else {
            write_file(profile, "[vorbel]\nBlocky=0\n");
            ASSERT_EQ(chmod(profile.c_str(), 0444), 0);
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--profile", profile});
        const RunResult run = run_vorbel(args, dir);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vorbel: " + profile + ": " + c.problem + "\n");
        if (!folder) {
            EXPECT_EQ(read_file(profile), "[vorbel]\nBlocky=0\n");
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.ini"});
    }
}

// An unreadable profile is not shown as one without keys. Root reads every file, so as root
// the command runs as the user nobody (setpriv, from util-linux).
TEST(ConfigCommand, SaysThatAnUnreadableProfileCannotBeRead)
{
    TempDir dir;
    const std::string profile = dir.file("p.ini");
    write_file(profile, "[vorbel]\nBlocky=0\n");
    ASSERT_EQ(chmod(profile.c_str(), 0), 0);
    std::vector<std::string> argv = {vorbel_program(), "config", "--profile", profile};
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const RunResult run = run_program(argv, vorbel_environment(dir), dir.path());
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vorbel: " + profile + ": cannot read the profile: Permission denied\n");
}

// A profile that is there but cannot be read (a folder, a FIFO without a writer, a device)
// starts every switch on; render and still say so in one warning line, without waiting on the
// FIFO, and still finish their output. A missing profile is a new one and gets no word.
TEST(ProfileWarning, RenderAndStillWarnOnceAndRun)
{
    struct Case {
        const char *note;
        const char *problem; // "" for no warning
    };
    const Case cases[] = {{"folder", "Is a directory"},
                          {"fifo", "not a regular file"},
                          {"/dev/zero", "not a regular file"},
                          {"missing", ""}};
    const std::vector<std::vector<std::string>> runs = {
        {"render", "--duration", "0.5", "--size", "64x64", "-o", "out.webm"},
        {"still", "--at", "1", "--size", "64x64", "-o", "out.png"}};
    for (const Case &c : cases) {
        for (const std::vector<std::string> &args : runs) {
            SCOPED_TRACE(std::string(c.note) + ", " + args[0]);
            TempDir dir;
            std::string profile = dir.file(c.note);
            if (c.note == std::string("folder"))
                ASSERT_EQ(mkdir(profile.c_str(), 0755), 0);
            else if (c.note == std::string("fifo"))
                ASSERT_EQ(mkfifo(profile.c_str(), 0644), 0);
            else if (c.note[0] == '/')
                profile = c.note;
            std::vector<std::string> full = args;
            full.back() = dir.file(full.back());
            full.insert(full.end(), {"--profile", profile});
            const RunResult run = run_vorbel(full, dir);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            const std::string warning = *c.problem == '\0'
                                            ? ""
                                            : "vorbel: " + profile +
                                                  ": cannot read the profile: " + c.problem +
                                                  "; every switch starts on\n";
            EXPECT_EQ(before_closing_line(run.err, full[full.size() - 3]), warning);
            EXPECT_TRUE(file_exists(full[full.size() - 3]));
        }
    }
}
