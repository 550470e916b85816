// tests/cli/render_encoding_test.cpp - what vorbel render's encoders make of the frames: every
// frame rate and size finishes, a chained Ogg input renders, the encoded pictures stay close to
// the lossless PNG frames of the same render, frame by frame (one encoder and several, every
// preset), the .mp4 declares High profile at the level its size needs with its index first,
// gst-discoverer-1.0 reads the length, odd sizes are refused, and a render ends with a line
// naming what it made.
#include "bench/quality/frame_quality.h"
#include "cli/encoder_settings.h"
#include "cli/render_summary.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

using namespace vorbel_test;

namespace {

// The discoverer's duration comes from the container; a frame or an audio packet of slack.
constexpr double DURATION_SLACK = 0.15;

// The quality every preset keeps, as --help states it ("luma PSNR above N dB on average and W dB
// on every frame, and SSIM above M on every frame"): the help text is the figures' one home,
// so the test holds renders to it.
struct QualityFloor {
    double psnr = 0.0;       // dB, over the whole video
    double worst_psnr = 0.0; // dB, on every frame
    double ssim = 0.0;       // on every frame
};

// Returns the number that follows `after` in text, 0 when text lacks it.
double number_after(const std::string &text, const char *after)
{
    const size_t at = text.find(after);
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + std::strlen(after));
}

QualityFloor promised_quality()
{
    TempDir dir;
    const std::string help = run_vorbel({"--help"}, dir).out;
    QualityFloor floor;
    floor.psnr = number_after(help, "PSNR above ");
    floor.worst_psnr = number_after(help, " dB on average and ");
    floor.ssim = number_after(help, "SSIM above ");
    return floor;
}

void expect_stream(const std::string &path, int width, int height, int fps, double seconds)
{
    const MediaInfo media = discover(path);
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.video_streams, 1);
    EXPECT_EQ(media.width, width);
    EXPECT_EQ(media.height, height);
    EXPECT_EQ(media.fps_num, fps);
    EXPECT_NEAR(media.seconds, seconds, DURATION_SLACK + 1.0 / fps);
}

// Writes an Ogg Vorbis file of a sine at the given rate and channel count.
void write_ogg(const std::string &path, int rate, int channels, double seconds)
{
    init_test_gstreamer();
    const int buffers = static_cast<int>(seconds * rate / 1024);
    gchar *description =
        g_strdup_printf("audiotestsrc num-buffers=%d samplesperbuffer=1024 volume=0.8 ! "
                        "audio/x-raw,rate=%d,channels=%d ! audioconvert ! vorbisenc ! oggmux ! "
                        "filesink name=out",
                        buffers, rate, channels);
    GstElement *pipeline = gst_parse_launch(description, nullptr);
    g_free(description);
    ASSERT_NE(pipeline, nullptr);
    write_with_pipeline(pipeline, path);
}

} // namespace

// A frame rate of 1 once stalled: the encoder's bitrate was too small to put out any frame and
// the queues, limited in time, held less than one frame. Every rate must finish at every size.
TEST(RenderEncoding, FinishesAtEveryFrameRateAndSize)
{
    struct Case {
        const char *size;
        int width, height;
        int fps;
        const char *duration;
        double seconds;
        const char *output;
    };
    const Case cases[] = {
        {"16x16", 16, 16, 1, "3", 3.0, "a.mkv"},
        {"16x16", 16, 16, 10, "2", 2.0, "b.mkv"},
        {"16x16", 16, 16, 1, "3", 3.0, "c.mp4"},
        {"16x16", 16, 16, 1, "3", 3.0, "d.webm"},
        {"64x48", 64, 48, 240, "1", 1.0, "e.webm"},
        {"1280x720", 1280, 720, 1, "3", 3.0, "f.mp4"},
        {"1280x720", 1280, 720, 30, "1.5", 1.5, "g.webm"},
        {"1280x720", 1280, 720, 30, "1.5", 1.5, "h.mp4"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + "@" + std::to_string(c.fps) + " " + c.output);
        const RunResult run =
            run_vorbel({"render", "--size", c.size, "--fps", std::to_string(c.fps), "--duration",
                        c.duration, "-o", dir.file(c.output)},
                       dir, {}, "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        expect_stream(dir.file(c.output), c.width, c.height, c.fps, c.seconds);
    }
}

// The second part of a chained Ogg has another rate and channel count; the audio encoder's
// format stays fixed, so the muxer never sees a change.
TEST(RenderEncoding, RendersAChainedOggThatChangesRateAndChannels)
{
    TempDir dir;
    write_ogg(dir.file("a.ogg"), 44100, 2, 1.5);
    write_ogg(dir.file("b.ogg"), 22050, 1, 1.5);
    std::ofstream chained(dir.file("ab.ogg"), std::ios::binary);
    chained << read_file(dir.file("a.ogg")) << read_file(dir.file("b.ogg"));
    chained.close();
    const RunResult run = run_vorbel(
        {"render", dir.file("ab.ogg"), "--size", "64x64", "--fps", "20", "-o", dir.file("ab.webm")},
        dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const MediaInfo media = discover(dir.file("ab.webm"));
    ASSERT_TRUE(media.ok) << media.error;
    EXPECT_EQ(media.audio_streams, 1);
    EXPECT_GT(media.seconds, 2.5);
}

// Frame n of the encoded file against PNG frame n of a lossless render of the same part of the
// demo. From 640x360@30 on the video is encoded in parallel segments of 2 s, each branch
// drawing its own; 5 s give three segments. A frame out of order, a frame drawn from the wrong
// audio or a segment that does not start with a key frame would fall far below the bar.
TEST(RenderEncoding, StaysCloseToTheLosslessFrames)
{
    struct Case {
        const char *size;
        const char *fps;
        const char *output;
        const char *seconds;
        int frames;
        const char *preset;
    };
    const Case cases[] = {
        {"640x360", "30", "a.webm", "2", 60, "medium"},
        {"640x360", "30", "a.mp4", "2", 60, "medium"},
        {"1280x720", "30", "b.webm", "5", 150, "medium"},
        {"1280x720", "30", "b.mp4", "5", 150, "medium"},
        {"1280x720", "30", "c.webm", "5", 150, "fast"},
        {"1280x720", "30", "c.mp4", "5", 150, "fast"},
        {"1280x720", "30", "d.webm", "5", 150, "small"},
        {"1280x720", "30", "d.mp4", "5", 150, "small"},
    };
    const QualityFloor floor = promised_quality();
    ASSERT_GT(floor.psnr, 30.0) << "vorbel --help states no PSNR for --quality medium";
    ASSERT_GT(floor.worst_psnr, 30.0) << "vorbel --help states no worst frame's PSNR";
    ASSERT_GT(floor.ssim, 0.9) << "vorbel --help states no SSIM for --quality medium";
    TempDir dir;
    std::string rendered_size;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.output + " --preset " + c.preset);
        const std::vector<std::string> part = {"--start", "14",   "--duration", c.seconds,
                                               "--size",  c.size, "--fps",      c.fps};
        std::vector<std::string> lossless = {"render", "--force", "-o", dir.file("f-%05d.png")};
        lossless.insert(lossless.end(), part.begin(), part.end());
        std::vector<std::string> encoded = {"render", "--preset", c.preset, "-o",
                                            dir.file(c.output)};
        encoded.insert(encoded.end(), part.begin(), part.end());
        if (rendered_size != c.size) {
            ASSERT_EQ(run_vorbel(lossless, dir).exit_code, 0);
        }
        rendered_size = c.size;
        const RunResult run = run_vorbel(encoded, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        init_test_gstreamer();
        const vorbel_quality::QualityReport report =
            vorbel_quality::CompareVideoWithFrames(dir.file(c.output), dir.file("f-%05d.png"));
        ASSERT_TRUE(report.ok) << report.error;
        EXPECT_EQ(report.frames, c.frames);
        EXPECT_GE(report.psnr, floor.psnr);
        EXPECT_GE(report.worst_psnr, floor.worst_psnr);
        EXPECT_GE(report.worst_ssim, floor.ssim);
    }
}

// The quality measure itself: identical planes, one changed sample, and a structure destroyed.
TEST(RenderEncoding, MeasuresPsnrAndSsimAsDefined)
{
    // One sample off by 16 in 64x64: MSE 256 / 4096 = 1/16, PSNR 10 log10(65025 * 16) = 60.17.
    EXPECT_NEAR(vorbel_quality::PsnrOfMeanSquaredError(1.0 / 16), 60.17, 0.01);
    EXPECT_EQ(vorbel_quality::PsnrOfMeanSquaredError(0.0), 100.0);
    std::vector<uint8_t> a(64 * 64), b(64 * 64);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>((i * 37) % 251);
    EXPECT_DOUBLE_EQ(vorbel_quality::StructuralSimilarity(a.data(), a.data(), 64, 64, 64, 64), 1.0);
    // The same picture inverted keeps the means' energy but turns every covariance negative.
    for (size_t i = 0; i < a.size(); ++i)
        b[i] = static_cast<uint8_t>(255 - a[i]);
    EXPECT_LT(vorbel_quality::StructuralSimilarity(a.data(), b.data(), 64, 64, 64, 64), 0.0);
}

namespace {

// What gst-discoverer-1.0 prints about a file: its length and the H.264 profile and level.
struct DiscovererReport {
    int exit_code = -1;
    double seconds = -1;
    std::string profile, level;
    std::string text;
};

DiscovererReport run_discoverer(const std::string &path, const TempDir &dir)
{
    DiscovererReport report;
    const RunResult run = run_program({"gst-discoverer-1.0", "-v", path}, {}, dir.path(), 60);
    report.exit_code = run.exit_code;
    report.text = run.out + run.err;
    std::smatch match;
    const std::regex duration(R"(Duration: (\d+):(\d+):(\d+\.\d+))");
    if (std::regex_search(report.text, match, duration))
        report.seconds =
            std::stod(match[1]) * 3600 + std::stod(match[2]) * 60 + std::stod(match[3]);
    if (std::regex_search(report.text, match, std::regex(R"(profile=\(string\)([\w-]+))")))
        report.profile = match[1];
    if (std::regex_search(report.text, match, std::regex(R"(level=\(string\)([\d.]+))")))
        report.level = match[1];
    return report;
}

// Returns the types of an MP4 file's top-level boxes in file order.
std::vector<std::string> top_level_boxes(const std::string &bytes)
{
    std::vector<std::string> boxes;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        boxes.push_back(bytes.substr(at + 4, 4));
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        }
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

size_t box_index(const std::vector<std::string> &boxes, const std::string &type)
{
    return static_cast<size_t>(std::find(boxes.begin(), boxes.end(), type) - boxes.begin());
}

} // namespace

// The level comes from the frame size and the macroblock rate (and from level 2.1 on, whose
// bitrate holds the cap's floor): phones and TVs refuse a stream above their level, and one
// labelled far too high (6.1 for 1080p60) as well.
TEST(RenderEncoding, ChoosesTheLowestH264LevelThatHoldsSizeAndRate)
{
    struct Case {
        int width, height, fps;
        const char *level;
    };
    const Case cases[] = {
        {16, 16, 1, "2.1"},      {640, 360, 30, "3"},      {1280, 720, 30, "3.1"},
        {1280, 720, 60, "3.2"},  {1920, 1080, 30, "4"},    {1920, 1080, 60, "4.2"},
        {3840, 2160, 30, "5.1"}, {3840, 2160, 60, "5.2"},  {8192, 16, 30, "5.1"},
        {4096, 4096, 30, "6"},   {8192, 4096, 120, "6.2"}, {1920, 1080, 240, "5.2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
                     std::to_string(c.fps));
        EXPECT_STREQ(vorbel::cli::h264_level_of(c.width, c.height, c.fps), c.level);
    }
    // Past level 6.2's frame size no level holds the picture.
    EXPECT_EQ(vorbel::cli::h264_level_of(8192, 8192, 30), nullptr);
}

// What players see of a written file: gst-discoverer-1.0 reads its length; an .mp4 declares
// High profile at its level and has its index (moov) before the frames (mdat), so playing can
// start before the whole file has arrived. One encoder (640x360@30) and several (1920x1080@60).
TEST(RenderEncoding, WritesFilesPlayersReadFromTheStart)
{
    struct Case {
        const char *size;
        const char *fps;
        const char *output;
        const char *level; // nullptr: not H.264
    };
    const Case cases[] = {
        {"640x360", "30", "a.mp4", "3"},
        {"1920x1080", "60", "b.mp4", "4.2"},
        {"640x360", "30", "a.webm", nullptr},
        {"1920x1080", "60", "b.webm", nullptr},
    };
    constexpr double SECONDS = 2.5;
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + "@" + c.fps + " " + c.output);
        const RunResult run = run_vorbel({"render", "--demo", "--duration", "2.5", "--size", c.size,
                                          "--fps", c.fps, "-o", dir.file(c.output)},
                                         dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const DiscovererReport report = run_discoverer(dir.file(c.output), dir);
        ASSERT_EQ(report.exit_code, 0) << report.text;
        EXPECT_NEAR(report.seconds, SECONDS, DURATION_SLACK) << report.text;
        if (!c.level)
            continue;
        EXPECT_EQ(report.profile, "high") << report.text;
        EXPECT_EQ(report.level, c.level) << report.text;
        const std::vector<std::string> boxes = top_level_boxes(read_file(dir.file(c.output)));
        ASSERT_LT(box_index(boxes, "mdat"), boxes.size());
        EXPECT_LT(box_index(boxes, "moov"), box_index(boxes, "mdat"));
    }
}

// 4:2:0 video keeps one colour for 2x2 pixels: an odd side is refused before any work, with one
// line that names the nearest even sizes, and nothing is written. PNG frames take any size.
TEST(RenderEncoding, RefusesOddSizesForVideoNamingTheNearestEvenOnes)
{
    struct Case {
        const char *size;
        const char *output;
        const char *suggestion;
    };
    const Case cases[] = {
        {"1366x767", "a.mp4", "use 1366x766 or 1366x768"},
        {"641x361", "b.webm", "use 640x360 or 642x362"},
        {"17x16", "c.mkv", "use 16x16 or 18x16"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.output);
        const RunResult run = run_vorbel(
            {"render", "--demo", "--duration", "1", "--size", c.size, "-o", dir.file(c.output)},
            dir);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.suggestion), std::string::npos) << run.err;
        EXPECT_TRUE(dir.entries().empty());
    }
    const RunResult frames = run_vorbel({"render", "--demo", "--duration", "0.2", "--size", "65x33",
                                         "--fps", "10", "-o", dir.file("f-%03d.png")},
                                        dir);
    ASSERT_EQ(frames.exit_code, 0) << frames.err;
    EXPECT_EQ(dir.entries().size(), 2u);
}

// The closing line of a render, as a terminal (or --progress) shows it: the file, its length,
// size and bitrate from the file written, and the time taken.
TEST(RenderEncoding, EndsWithALineNamingWhatItMade)
{
    TempDir dir;
    const RunResult run = run_vorbel({"render", "--demo", "--duration", "2", "--size", "320x180",
                                      "--progress", "-o", dir.file("a.webm")},
                                     dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string last = run.err.substr(0, run.err.size() - 1);
    last = last.substr(last.find_last_of("\r\n") + 1);
    const std::regex line(R"((.*): 0:02\.0, ([\d.]+) MB, ([\d.]+) Mbit/s, made in ([\d.]+) s .*)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(last, match, line)) << last;
    EXPECT_EQ(match[1], dir.file("a.webm"));
    const double megabytes = static_cast<double>(read_file(dir.file("a.webm")).size()) / 1e6;
    EXPECT_NEAR(std::stod(match[2]), megabytes, 0.051);
    EXPECT_NEAR(std::stod(match[3]), megabytes * 8 / 2, 0.051);
    EXPECT_GT(std::stod(match[4]), 0.0);
}

// The closing line's figures and their forms: minutes and tenths, hours from an hour on.
TEST(RenderEncoding, FormatsTheClosingLine)
{
    vorbel::cli::RenderResult result;
    result.path = "out.mp4";
    result.length = 30 * 1000000000LL;
    result.bytes = 54300000;
    result.elapsed_us = 7500000;
    EXPECT_EQ(vorbel::cli::render_summary(result),
              "out.mp4: 0:30.0, 54.3 MB, 14.5 Mbit/s, made in 7.5 s (4.0x real time)");
    result.length = 3723500000000LL; // 1:02:03.5
    result.elapsed_us = 0;
    EXPECT_EQ(vorbel::cli::render_summary(result),
              "out.mp4: 1:02:03.5, 54.3 MB, 0.1 Mbit/s, made in 0.0 s");
}

// A still's closing line: its size and the time of its frame, to the tenth.
TEST(RenderEncoding, FormatsTheClosingLineOfAStill)
{
    struct Case {
        int64_t at;
        const char *line;
    };
    const Case cases[] = {
        {125 * 1000000000LL, "cover.png: 1080x1920, the frame at 2:05.0, made in 3.1 s"},
        {300000000LL, "cover.png: 1080x1920, the frame at 0:00.3, made in 3.1 s"},
        {3723500000000LL, "cover.png: 1080x1920, the frame at 1:02:03.5, made in 3.1 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const vorbel::cli::StillResult result = {"cover.png", 1080, 1920, c.at, 3100000};
        EXPECT_EQ(vorbel::cli::still_summary(result), c.line);
    }
}
