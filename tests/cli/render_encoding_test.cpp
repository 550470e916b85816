// tests/cli/render_encoding_test.cpp - what vorbel render's encoders make of the frames: every
// frame rate and size finishes, a chained Ogg input renders, and the encoded pictures stay close
// to the lossless PNG frames of the same render, frame by frame (one encoder and several).
#include "bench/quality/frame_quality.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace vorbel_test;

namespace {

// The discoverer's duration comes from the container; a frame or an audio packet of slack.
constexpr double DURATION_SLACK = 0.15;

// The quality --quality medium keeps, as --help states it ("luma PSNR above N dB and SSIM above
// M on every frame"): the help text is the figure's one home, so the test holds renders to it.
struct QualityFloor {
    double psnr = 0.0; // dB, over the whole video
    double ssim = 0.0; // on every frame
};

QualityFloor promised_quality()
{
    TempDir dir;
    const std::string help = run_vorbel({"--help"}, dir).out;
    QualityFloor floor;
    const size_t psnr = help.find("PSNR above ");
    const size_t ssim = help.find("SSIM above ");
    if (psnr != std::string::npos)
        floor.psnr = std::atof(help.c_str() + psnr + std::strlen("PSNR above "));
    if (ssim != std::string::npos)
        floor.ssim = std::atof(help.c_str() + ssim + std::strlen("SSIM above "));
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
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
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
    };
    const Case cases[] = {
        {"640x360", "30", "a.webm", "2", 60},
        {"640x360", "30", "a.mp4", "2", 60},
        {"1280x720", "30", "b.webm", "5", 150},
        {"1280x720", "30", "b.mp4", "5", 150},
    };
    const QualityFloor floor = promised_quality();
    ASSERT_GT(floor.psnr, 30.0) << "vorbel --help states no PSNR for --quality medium";
    ASSERT_GT(floor.ssim, 0.9) << "vorbel --help states no SSIM for --quality medium";
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.output);
        const std::vector<std::string> part = {"--start", "14",   "--duration", c.seconds,
                                               "--size",  c.size, "--fps",      c.fps};
        std::vector<std::string> lossless = {"render", "--force", "-o", dir.file("f-%05d.png")};
        lossless.insert(lossless.end(), part.begin(), part.end());
        std::vector<std::string> encoded = {"render", "-o", dir.file(c.output)};
        encoded.insert(encoded.end(), part.begin(), part.end());
        ASSERT_EQ(run_vorbel(lossless, dir).exit_code, 0);
        const RunResult run = run_vorbel(encoded, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        init_test_gstreamer();
        const vorbel_quality::QualityReport report =
            vorbel_quality::CompareVideoWithFrames(dir.file(c.output), dir.file("f-%05d.png"));
        ASSERT_TRUE(report.ok) << report.error;
        EXPECT_EQ(report.frames, c.frames);
        EXPECT_GE(report.psnr, floor.psnr);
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
