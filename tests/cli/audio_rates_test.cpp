// tests/cli/audio_rates_test.cpp - inputs at any rate a WAV file can declare, from 1 Hz to
// 384000 Hz, written to every kind of output the command makes and played, end to end; and the
// rate the audio encoders are given (cli/audio_rates.h) checked against what each one takes.
#include "run_vorbel.h"

// GoogleTest first: Xlib defines macros (None, Bool) that would rename parts of it.
#include <gtest/gtest.h>

#include "cli/audio_rates.h"
#include "cli/encoder_settings.h"
#include "virtual_display.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace vorbel_test;

namespace {

// The rates of the table: far below what any encoder takes, just below and at the lowest rate a
// source gives (LOWEST_AUDIO_RATE), and at and above the highest Vorbis takes.
constexpr int RATES[] = {1, 100, 7999, 8000, 192000, 384000};

// The length of each input: 1 s, but 100 s at 1 Hz. wavparse gives a 1 Hz file in one buffer
// of all its samples, and 100 of them were enough for the Vorbis encoder to crash on the
// resampled buffer (about 2 million samples were its limit, 100 s are 4.4 million).
double input_seconds(int rate)
{
    return rate == 1 ? 100.0 : 1.0;
}

// Writes a mono file of a slow sine, a tenth of the rate (at most 330 Hz), so that even the
// lowest rates hold a whole wave.
void write_mono_wav(const std::string &path, int rate, double seconds)
{
    write_wav(path, seconds, rate, std::min(330.0, rate / 10.0), 1);
}

// An output the command writes: the arguments after the input, and the file to look at.
struct Output {
    const char *name; // the test's name
    const char *file; // the output's name in the scratch folder
    bool still;       // vorbel still, else vorbel render
};

void PrintTo(const Output &output, std::ostream *stream)
{
    *stream << output.name;
}

// The discoverer's duration comes from the container; a frame or an audio packet of slack.
constexpr double DURATION_SLACK = 0.15;
constexpr int FPS = 2;

class AudioRates : public ::testing::TestWithParam<Output> {};

} // namespace

// Each of vorbisenc, avenc_aac and voaacenc takes the format the render gives every audio
// encoder; a rate one of them does not take would fail every render to its container.
TEST(AudioRateRule, EveryAudioEncoderTakesTheEncodedFormat)
{
    init_test_gstreamer();
    GstCaps *caps =
        gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, vorbel::cli::ENCODED_AUDIO_RATE,
                            "channels", G_TYPE_INT, vorbel::cli::ENCODED_AUDIO_CHANNELS, nullptr);
    int checked = 0;
    for (const auto kind : {vorbel::cli::OutputKind::WEBM, vorbel::cli::OutputKind::MKV,
                            vorbel::cli::OutputKind::MP4}) {
        const vorbel::cli::Recipe *recipe = vorbel::cli::find_recipe(kind);
        ASSERT_NE(recipe, nullptr);
        for (const char *name : recipe->audio) {
            if (!name)
                continue;
            SCOPED_TRACE(name);
            GstElementFactory *factory = gst_element_factory_find(name);
            if (!factory)
                continue; // one MP4 encoder of two is enough (the count below)
            EXPECT_TRUE(gst_element_factory_can_sink_any_caps(factory, caps));
            gst_object_unref(factory);
            ++checked;
        }
    }
    gst_caps_unref(caps);
    EXPECT_GE(checked, 3); // vorbisenc twice, and an AAC encoder
}

// Every rate of the table to this output: the command succeeds, leaves nothing hidden, and the
// output lasts as long as the input (the last sample of a 1 Hz file stands for a whole second,
// which a still in it must find).
TEST_P(AudioRates, WritesEveryRateFromOneHertzUp)
{
    const Output &output = GetParam();
    for (const int rate : RATES) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TempDir dir;
        const std::string input = dir.file("in.wav");
        const double seconds = input_seconds(rate);
        write_mono_wav(input, rate, seconds);
        std::vector<std::string> args = {output.still ? "still" : "render",
                                         input,
                                         "--size",
                                         "16x16",
                                         "-o",
                                         dir.file(output.file)};
        if (output.still) {
            args.insert(args.end(), {"--at", std::to_string(seconds - 0.25)});
        } else {
            args.insert(args.end(), {"--fps", std::to_string(FPS)});
        }
        const RunResult run = run_vorbel(args, dir);
        ASSERT_FALSE(run.timed_out);
        ASSERT_EQ(run.exit_code, 0) << run.err; // -1 for a crash
        std::vector<std::string> left = dir.entries();
        left.erase(std::remove(left.begin(), left.end(), "in.wav"), left.end());
        if (std::string(output.file).find('%') != std::string::npos) {
            EXPECT_EQ(left.size(), static_cast<size_t>(std::lround(seconds * FPS)));
            for (const std::string &name : left)
                EXPECT_EQ(name.rfind("f-", 0), 0u) << name; // a frame, nothing hidden
            continue;
        }
        EXPECT_EQ(left, std::vector<std::string>{output.file}); // no temporary left
        if (output.still) {
            Picture picture;
            EXPECT_TRUE(load_picture(dir.file(output.file), &picture));
            EXPECT_EQ(picture.width, 16);
            continue;
        }
        const MediaInfo media = discover(dir.file(output.file));
        ASSERT_TRUE(media.ok) << media.error;
        EXPECT_EQ(media.video_streams, 1);
        EXPECT_EQ(media.audio_streams, 1);
        EXPECT_NEAR(media.seconds, seconds, DURATION_SLACK);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, AudioRates,
    ::testing::Values(Output{"Webm", "out.webm", false}, Output{"Mkv", "out.mkv", false},
                      Output{"Mp4", "out.mp4", false}, Output{"PngFrames", "f-%03d.png", false},
                      Output{"Still", "out.png", true}),
    [](const ::testing::TestParamInfo<Output> &info) { return std::string(info.param.name); });

// vorbel play takes every rate of the table too: on a machine without a sound server (as
// here: the test points PULSE_SERVER nowhere) it plays the pictures alone, paced by a silent
// sink, through the same source as render. With a sound server the sound goes through
// audioresample to pulsesink, which takes 1 to 384000 Hz.
TEST(AudioRatesPlay, PlaysEveryRateFromOneHertzUp)
{
    ASSERT_NO_FATAL_FAILURE(require_programs({"Xvfb"}));
    VirtualDisplay x;
    ASSERT_NE(x.display(), nullptr) << x.error();
    for (const int rate : RATES) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TempDir dir;
        const std::string input = dir.file("in.wav");
        // Played in real time: 2 s at 1 Hz, 1 s at every other rate.
        write_mono_wav(input, rate, rate == 1 ? 2.0 : 1.0);
        std::vector<std::string> env = vorbel_environment(dir);
        env.push_back("DISPLAY=" + x.name());
        env.push_back("PULSE_SERVER=unix:" + dir.file("no-server"));
        const RunningProgram play =
            start_program({vorbel_program(), "play", input, "--size", "16x16"}, env, dir.path());
        const RunResult run = finish_program(play, WAIT_LIMIT_SECONDS);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}
