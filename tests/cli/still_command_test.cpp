// tests/cli/still_command_test.cpp - vorbel still: one PNG frame at a given time.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>

using namespace vorbel_test;

TEST(StillCommand, DrawsSpotsAtAChorusMoment)
{
    TempDir dir;
    const RunResult run =
        run_vorbel({"still", "--at", "0:18", "--size", "320x200", "-o", dir.file("s.png")}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Picture picture;
    ASSERT_TRUE(load_picture(dir.file("s.png"), &picture));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    EXPECT_GT(lit_share(picture), 0.02);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.png"}); // and no temporary file
    // No progress line where stderr is no terminal, but the closing line naming what was made.
    const std::regex closing(R"((.*): 320x200, the frame at 0:18\.0, made in [\d.]+ s\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.err, match, closing)) << run.err;
    EXPECT_EQ(match[1], dir.file("s.png"));
}

// The animation up to T is rendered, so two times give two different pictures, and the same
// time twice gives the same picture (the demo and the module are deterministic).
TEST(StillCommand, DependsOnTheTimeAndOnlyOnIt)
{
    TempDir dir;
    const std::vector<std::string> size = {"--size", "96x64", "--fps", "30"};
    auto still = [&](const char *at, const char *name) {
        std::vector<std::string> args = {"still", "--at", at, "-o", dir.file(name)};
        args.insert(args.end(), size.begin(), size.end());
        return run_vorbel(args, dir);
    };
    ASSERT_EQ(still("5", "a.png").exit_code, 0);
    ASSERT_EQ(still("5", "b.png").exit_code, 0);
    ASSERT_EQ(still("12.5", "c.png").exit_code, 0);
    Picture a, b, c;
    ASSERT_TRUE(load_picture(dir.file("a.png"), &a));
    ASSERT_TRUE(load_picture(dir.file("b.png"), &b));
    ASSERT_TRUE(load_picture(dir.file("c.png"), &c));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels);
}

TEST(StillCommand, RefusesATimePastTheEnd)
{
    TempDir dir;
    write_wav(dir.file("short.wav"), 1.0, 44100, 300.0);
    const RunResult file = run_vorbel(
        {"still", dir.file("short.wav"), "--at", "3", "--size", "64x64", "-o", dir.file("s.png")},
        dir);
    EXPECT_EQ(file.exit_code, 2);
    EXPECT_NE(file.err.find("--at 0:03 is past the end"), std::string::npos) << file.err;
    // Whole seconds would say "--at 0:00 is past the end (0:00)".
    write_wav(dir.file("tenth.wav"), 0.1, 44100, 300.0);
    const RunResult tenth = run_vorbel(
        {"still", dir.file("tenth.wav"), "--at", "0.3", "--size", "64x64", "-o", dir.file("s.png")},
        dir);
    EXPECT_EQ(tenth.exit_code, 2);
    EXPECT_EQ(tenth.err,
              "vorbel: " + dir.file("tenth.wav") + ": --at 0:00.3 is past the end (0:00.1)\n");
    const RunResult demo = run_vorbel({"still", "--at", "31", "-o", dir.file("s.png")}, dir);
    EXPECT_EQ(demo.exit_code, 2);
    EXPECT_EQ(demo.err, "vorbel: demo: --at 0:31 is past the end (0:30)\n");
    EXPECT_FALSE(file_exists(dir.file("s.png")));
}

// With trails the previous frames fade instead of being cleared, so more of the picture is lit.
TEST(StillCommand, TrailsKeepFadingSpots)
{
    TempDir dir;
    const std::vector<std::string> common = {"still", "--at", "19", "--size", "128x96"};
    std::vector<std::string> plain = common, trails = common;
    plain.insert(plain.end(), {"-o", dir.file("plain.png")});
    trails.insert(trails.end(), {"--trails=220", "-o", dir.file("trails.png")});
    ASSERT_EQ(run_vorbel(plain, dir).exit_code, 0);
    ASSERT_EQ(run_vorbel(trails, dir).exit_code, 0);
    Picture a, b;
    ASSERT_TRUE(load_picture(dir.file("plain.png"), &a));
    ASSERT_TRUE(load_picture(dir.file("trails.png"), &b));
    EXPECT_GT(lit_share(b), lit_share(a));
}

// Where the input declares its length, a time past it is refused before anything is decoded:
// the line names the declared 1:40, not the 0:02 that decoding the cut file would find. A time
// inside the declared length is looked for and found missing.
TEST(StillCommand, RefusesATimePastTheDeclaredLengthFirst)
{
    TempDir dir;
    write_cut_short_flac(dir.file("cut.flac"));
    struct Case {
        const char *at;
        const char *message;
    };
    constexpr Case cases[] = {
        {"200", "--at 3:20 is past the end (1:40)\n"},
        {"50", "--at 0:50 is past the end (0:0"}, // what decoding finds: about 0:02
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        const RunResult run = run_vorbel({"still", dir.file("cut.flac"), "--at", c.at, "--size",
                                          "16x16", "-o", dir.file("s.png")},
                                         dir);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind("vorbel: " + dir.file("cut.flac") + ": " + c.message, 0), 0u)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"cut.flac"});
    }
}

// A picture that cannot be written says why. A file-size limit of two blocks stands in for a full
// disk (the shell ignores SIGXFSZ, so the write fails instead of ending the command).
// A full disk: the picture goes into a tmpfs of 8 KB, mounted in a mount namespace of the
// command's own so that no privilege is needed. The listing after the run shows that nothing,
// not even a temporary, is left on it.
TEST(StillCommand, SaysWhyThePictureCannotBeWritten)
{
    TempDir dir;
    const std::string full = dir.file("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    std::vector<std::string> argv = {"unshare",
                                     "-r",
                                     "-m",
                                     "sh",
                                     "-c",
                                     "mount -t tmpfs -o size=8k tmpfs \"$0\" || exit 99\n"
                                     "\"$@\"; code=$?; ls -A \"$0\"; exit $code",
                                     full,
                                     vorbel_program(),
                                     "still",
                                     "--at",
                                     "3",
                                     "--size",
                                     "320x200",
                                     "-o",
                                     full + "/s.png"};
    const RunResult run = run_program(argv, vorbel_environment(dir), dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "vorbel: " + full + "/s.png: cannot write: No space left on device\n");
    EXPECT_EQ(run.out, "");
}

// The frames before T take a while: with --progress (as on a terminal) the same progress line as
// render's is rewritten in place, ends at 100 % and is ended by a newline; an error after it
// starts on a line of its own.
TEST(StillCommand, ShowsProgressWhenAsked)
{
    TempDir dir;
    const RunResult run = run_vorbel(
        {"still", "--progress", "--at", "20", "--size", "320x180", "-o", dir.file("s.png")}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.rfind("\rvorbel: still ", 0), 0u) << run.err;
    const std::string last = run.err.substr(run.err.rfind('\r') + 1);
    EXPECT_EQ(last.rfind("vorbel: still 100%  ", 0), 0u) << last;
    EXPECT_NE(last.find("x real time"), std::string::npos) << last;
    EXPECT_EQ(run.err.back(), '\n');

    // A file that declares 100 s and holds 2.9 s is found to end only when its frames run out.
    write_cut_short_flac(dir.file("cut.flac"));
    const RunResult cut = run_vorbel({"still", dir.file("cut.flac"), "--progress", "--at", "50",
                                      "--size", "64x64", "-o", dir.file("c.png")},
                                     dir);
    EXPECT_EQ(cut.exit_code, 2);
    EXPECT_NE(cut.err.find("\rvorbel: still "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("\nvorbel: " + dir.file("cut.flac") + ": --at 0:50 is past the end"),
              std::string::npos)
        << cut.err;
}
