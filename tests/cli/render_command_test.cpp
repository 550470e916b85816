// tests/cli/render_command_test.cpp - vorbel render end to end, checked by GStreamer's discoverer.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <signal.h>

#include <regex>

using namespace vorbel_test;

namespace {

// The discoverer's duration comes from the container; a frame or an audio packet of slack.
constexpr double DURATION_SLACK = 0.15;

void expect_video(const MediaInfo &media, int width, int height, int fps, double seconds,
                  int audio_streams)
{
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.video_streams, 1);
    EXPECT_EQ(media.width, width);
    EXPECT_EQ(media.height, height);
    EXPECT_EQ(media.fps_num, fps);
    EXPECT_EQ(media.fps_den, 1);
    EXPECT_EQ(media.audio_streams, audio_streams);
    EXPECT_NEAR(media.seconds, seconds, DURATION_SLACK);
}

bool has_factory(const char *name)
{
    init_test_gstreamer();
    GstElementFactory *factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    return factory != nullptr;
}

} // namespace

TEST(RenderCommand, WritesThreeSecondsOfTheDemoToWebm)
{
    TempDir dir;
    const RunResult run = run_vorbel({"render", "--duration", "3", "--size", "320x180", "--fps",
                                      "30", "-o", dir.file("demo.webm")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Not a terminal and no --progress: no progress line, but the closing line, so that a log
    // shows what was made.
    const std::regex closing(R"((.*): 0:03\.0, [\d.]+ MB, [\d.]+ Mbit/s, made in [\d.]+ s .*\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.err, match, closing)) << run.err;
    EXPECT_EQ(match[1], dir.file("demo.webm"));
    expect_video(discover(dir.file("demo.webm")), 320, 180, 30, 3.0, 1);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"demo.webm"}); // no temporary file left
}

TEST(RenderCommand, WritesMkvWithoutSoundWhenAsked)
{
    TempDir dir;
    const RunResult run = run_vorbel({"render", "--demo", "--duration", "1.5", "--size", "160x120",
                                      "--fps", "24", "--no-audio", "-o", dir.file("a.mkv")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_video(discover(dir.file("a.mkv")), 160, 120, 24, 1.5, 0);
}

// .mp4 needs encoders from packages that may be missing; then the error names the package.
TEST(RenderCommand, WritesMp4OrNamesTheMissingEncoderPackage)
{
    TempDir dir;
    const RunResult run = run_vorbel(
        {"render", "--duration", "1", "--size", "320x240", "--fps", "25", "-o", dir.file("a.mp4")},
        dir);
    const bool encoders = (has_factory("x264enc") || has_factory("openh264enc")) &&
                          (has_factory("avenc_aac") || has_factory("voaacenc"));
    if (encoders) {
        ASSERT_EQ(run.exit_code, 0) << run.err;
        expect_video(discover(dir.file("a.mp4")), 320, 240, 25, 1.0, 1);
    } else {
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("install gstreamer1.0-"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(RenderCommand, WritesOnePictureAFrameForAPattern)
{
    TempDir dir;
    const RunResult run = run_vorbel({"render", "--start", "17", "--duration", "0.5", "--size",
                                      "64x48", "--fps", "10", "-o", dir.file("f-%03d.png")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 0.5 s at 10 frames a second: frames 0..4.
    const std::vector<std::string> expected = {"f-000.png", "f-001.png", "f-002.png", "f-003.png",
                                               "f-004.png"};
    EXPECT_EQ(dir.entries(), expected);
    Picture last;
    ASSERT_TRUE(load_picture(dir.file("f-004.png"), &last));
    EXPECT_EQ(last.width, 64);
    EXPECT_EQ(last.height, 48);
    EXPECT_GT(lit_share(last), 0.01); // 17 s is in the loud chorus
}

// A file input goes through decoding and a seek to --start; the output covers --duration.
TEST(RenderCommand, RendersAPartOfAFile)
{
    TempDir dir;
    write_wav(dir.file("tone.wav"), 4.0, 48000, 440.0);
    const RunResult run =
        run_vorbel({"render", dir.file("tone.wav"), "--start", "1.5", "--duration", "2", "--size",
                    "128x96", "--fps", "20", "-o", dir.file("tone.webm")},
                   dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_video(discover(dir.file("tone.webm")), 128, 96, 20, 2.0, 1);
}

// At 1280x720 several encoders take segments of a length shared out by the file's length less
// --start; every frame still comes out once, in order.
TEST(RenderCommand, RendersTheRestOfAFileInSegments)
{
    TempDir dir;
    write_wav(dir.file("tone.wav"), 3.3, 44100, 330.0);
    const RunResult run = run_vorbel({"render", dir.file("tone.wav"), "--start", "0.5", "--size",
                                      "1280x720", "--fps", "30", "-o", dir.file("tone.webm")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_video(discover(dir.file("tone.webm")), 1280, 720, 30, 2.8, 1);
}

TEST(RenderCommand, ReplacesAnExistingOutputOnlyWithForce)
{
    TempDir dir;
    write_file(dir.file("a.webm"), "keep me");
    const std::vector<std::string> args = {
        "render", "--duration", "0.5", "--size", "64x64", "--fps", "10", "-o", dir.file("a.webm")};
    const RunResult refused = run_vorbel(args, dir);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "vorbel: " + dir.file("a.webm") + ": exists already (use --force to overwrite it)\n");
    EXPECT_EQ(read_file(dir.file("a.webm")), "keep me");

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const RunResult run = run_vorbel(forced, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_video(discover(dir.file("a.webm")), 64, 64, 10, 0.5, 1);
}

TEST(RenderCommand, PrintsProgressWhenAsked)
{
    TempDir dir;
    const RunResult run = run_vorbel({"render", "--duration", "2", "--size", "64x64", "--fps", "30",
                                      "--progress", "-o", dir.file("a.webm")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The last update before the end shows real time and ends with a newline.
    EXPECT_NE(run.err.find("vorbel: render "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("x real time"), std::string::npos) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.back(), '\n');
}

// A render stopped half-way (here by Ctrl-C) must leave neither the output nor its temporary.
// The interrupt comes once the progress line shows frames: the render is then under way, with
// its temporary file open and its Ctrl-C handling in place.
TEST(RenderCommand, InterruptedRenderLeavesNoFile)
{
    TempDir dir;
    const RunningProgram render = start_program({vorbel_program(), "render", "--progress", "--size",
                                                 "640x360", "-o", dir.file("long.webm")},
                                                vorbel_environment(dir), dir.path());
    EXPECT_TRUE(wait_until([&] {
        return read_file(render.err_path).find("elapsed") != std::string::npos || has_ended(render);
    }));
    kill(render.pid, SIGINT);
    const RunResult run = finish_program(render, WAIT_LIMIT_SECONDS);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("vorbel: render: interrupted"), std::string::npos) << run.err;
    EXPECT_TRUE(dir.entries().empty());
}
