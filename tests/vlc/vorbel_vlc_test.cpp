// tests/vlc/vorbel_vlc_test.cpp - the vorbel visualisation in VLC, played by libvlc as a user's
// VLC plays it: frames for the whole file at the frame rate, lit and moving with music, calm
// for silence, the Blocky switch from the profile, drawing on across a seek, and the module
// and profile files it uses. Each test plays a short WAV file in real time.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "module/version.h"
#include "tests/vlc/test_audio.h"
#include "tests/vlc/vlc_host.h"
#include "tests/vlc/y4m_file.h"

namespace fs = std::filesystem;
using namespace vorbel_vlc_test;

namespace {

// Waits are generous, so that only a fault runs into them on a loaded machine; every wait
// ends as soon as what it waits for happens.
constexpr std::chrono::seconds WAIT_LIMIT{60};
// Limited-range luma: 16 is black; a pixel lit to at least 16 + LIT_STEP counts as lit.
constexpr int BLACK = 16, LIT_STEP = 8;

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/vorbel-vlc-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string &name) const
    {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

// Returns the share of a frame's pixels that are lit.
double LitShare(const std::vector<uint8_t> &luma)
{
    size_t lit = 0;
    for (uint8_t y : luma)
        lit += y >= BLACK + LIT_STEP;
    return static_cast<double>(lit) / luma.size();
}

// Returns the mean absolute luma difference of two frames.
double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += static_cast<uint64_t>(std::abs(a[i] - b[i]));
    return static_cast<double>(sum) / a.size();
}

// Returns the mean of a measure over the frames from first on.
double MeanOver(const std::vector<std::vector<uint8_t>> &frames, size_t first,
                double (*measure)(const std::vector<uint8_t> &))
{
    double sum = 0.0;
    for (size_t i = first; i < frames.size(); i++)
        sum += measure(frames[i]);
    return frames.size() > first ? sum / (frames.size() - first) : 0.0;
}

// Returns the frames without repeats: VLC's video output shows its last picture again when no
// new one has come for 80 ms (at the end of a file, or on a loaded machine), and the yuv output
// writes it once more. Music changes every frame, so only such repeats are dropped.
std::vector<std::vector<uint8_t>> DropRepeats(const std::vector<std::vector<uint8_t>> &frames)
{
    std::vector<std::vector<uint8_t>> kept;
    for (const std::vector<uint8_t> &frame : frames)
        if (kept.empty() || frame != kept.back())
            kept.push_back(frame);
    return kept;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns the share of frames after the first that differ from the one before by more than
// min_difference.
double ChangingShare(const std::vector<std::vector<uint8_t>> &frames, double min_difference)
{
    size_t changed = 0;
    for (size_t i = 1; i < frames.size(); i++)
        changed += MeanDifference(frames[i - 1], frames[i]) > min_difference;
    return frames.size() < 2 ? 0.0 : static_cast<double>(changed) / (frames.size() - 1);
}

class VorbelVlc : public testing::Test {
protected:
    // Writes the stretches as a WAV file and returns its path.
    std::string Audio(const std::string &name, std::initializer_list<Stretch> stretches,
                      WavFormat format = WavFormat())
    {
        const std::string path = dir_.File(name);
        EXPECT_TRUE(WriteTestWav(path, stretches, format)) << path;
        return path;
    }

    // Writes a profile file of the test's own and returns its path.
    std::string Profile(const std::string &name, const std::string &text)
    {
        const std::string path = dir_.File(name);
        std::ofstream(path) << text;
        return path;
    }

    // Returns options for frames into a file of the test's own, and a profile of its own that
    // starts empty (every switch on), so that no test but the one for the default touches the
    // profile of the user running it.
    HostOptions Options(const std::string &name)
    {
        HostOptions options;
        options.y4m = dir_.File(name + ".y4m");
        options.profile = Profile(name + ".ini", "");
        return options;
    }

    // Plays the file to its end and returns the frames written; fails the test when VLC does
    // not start, play or end.
    Y4mVideo PlayToEnd(const HostOptions &options, const std::string &audio)
    {
        VlcHost host(options);
        EXPECT_EQ(host.StartError(), "");
        EXPECT_TRUE(host.Play(audio));
        EXPECT_TRUE(host.WaitForEnd(WAIT_LIMIT)) << host.Warnings();
        CheckModuleBesidePlugin(host);
        return ReadFrames(options);
    }

    Y4mVideo ReadFrames(const HostOptions &options)
    {
        Y4mVideo video;
        std::string error;
        EXPECT_TRUE(ReadY4m(options.y4m, &video, &error)) << error;
        return video;
    }

    // The plugin says which module file it loaded: the vorbel.svp beside itself.
    static void CheckModuleBesidePlugin(const VlcHost &host)
    {
        const std::string expected = "module " + ExpectedPluginFolder() + "/vorbel.svp";
        bool found = false;
        std::string messages;
        for (const std::string &message : host.PluginMessages()) {
            found = found || message.compare(0, expected.size(), expected) == 0;
            messages += "\n  " + message;
        }
        EXPECT_TRUE(found) << "no plugin message starts with \"" << expected << "\":" << messages;
    }

    TempDir dir_;
};

// Music at 30 frames a second gives 30 frames a second of audio, of the options' size, which
// show the music: nearly all lit, and each differs from the one before. Mono and 5.1 files at
// other rates take the same path through the plugin's channel copy and frame schedule.
TEST_F(VorbelVlc, DrawsLitMovingFramesForTheWholeMusic)
{
    struct Case {
        const char *name;
        WavFormat format;
        double seconds;
    };
    const Case cases[] = {
        {"stereo-44100", {44100, 2}, 3.0},
        {"mono-48000", {48000, 1}, 2.0},
        {"six-channels-22050", {22050, 6}, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HostOptions options = Options(c.name);
        const Y4mVideo video = PlayToEnd(
            options, Audio(std::string(c.name) + ".wav", {{Sound::MUSIC, c.seconds}}, c.format));
        EXPECT_EQ(video.width, options.width);
        EXPECT_EQ(video.height, options.height);
        EXPECT_EQ(video.frame_rate, "30:1");
        EXPECT_NEAR(static_cast<double>(video.luma.size()), c.seconds * 30.0, 3.0);
        size_t lit = 0;
        for (const std::vector<uint8_t> &frame : video.luma)
            lit += LitShare(frame) > 0.01;
        EXPECT_GT(lit, video.luma.size() * 9 / 10);
        EXPECT_GT(ChangingShare(video.luma, 0.5), 0.9);
    }
}

// The plugin takes each side in the core's 16..8192, as the command and OBS do, and VLC holds
// a side asked beyond them to the nearest limit. Long thin frames keep 8192 a side cheap.
TEST_F(VorbelVlc, TakesTheSidesEveryHostTakes)
{
    struct Case {
        const char *name;
        int width, height;             // asked for
        int shown_width, shown_height; // in the frames
    };
    const Case cases[] = {
        {"the widest", 8192, 16, 8192, 16},        {"the tallest", 16, 8192, 16, 8192},
        {"wider than 8K UHD", 7681, 32, 7681, 32}, {"taller than 8K UHD", 32, 4321, 32, 4321},
        {"too wide", 8193, 16, 8192, 16},          {"too small", 15, 15, 16, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options = Options(c.name);
        options.width = c.width;
        options.height = c.height;
        const Y4mVideo video =
            PlayToEnd(options, Audio(std::string(c.name) + ".wav", {{Sound::MUSIC, 0.5}}));
        EXPECT_EQ(video.width, c.shown_width);
        EXPECT_EQ(video.height, c.shown_height);
        EXPECT_GT(video.luma.size(), 5u);
    }
}

// Silence gives as many frames, but a calm picture: the tube at rest lights a few small spots
// and moves little, where music lights a fifth of the frame and moves it all.
TEST_F(VorbelVlc, DrawsACalmPictureForSilence)
{
    HostOptions options = Options("silence");
    options.profile = Profile("silence.ini", "[vorbel]\nBlocky=0\n");
    const Y4mVideo video = PlayToEnd(options, Audio("silence.wav", {{Sound::SILENCE, 3.0}}));
    EXPECT_NEAR(static_cast<double>(video.luma.size()), 90.0, 3.0);
    EXPECT_LT(MeanOver(video.luma, 0, LitShare), 0.05);
    EXPECT_LT(ChangingShare(video.luma, 5.0), 0.1);
}

// The Blocky switch comes from the file --vorbel-profile names: the same music gives the same
// frames twice with Blocky off, and other frames with it on. The plugin writes the keys the
// profile lacked when it stops.
TEST_F(VorbelVlc, TakesTheBlockySwitchFromTheProfile)
{
    const std::string audio = Audio("music.wav", {{Sound::MUSIC, 2.0}});
    std::vector<std::vector<std::vector<uint8_t>>> runs;
    for (const char *name : {"glow", "glow-again", "blocky"}) {
        SCOPED_TRACE(name);
        HostOptions options = Options(name);
        const bool blocky = std::string(name) == "blocky";
        options.profile = Profile(std::string(name) + ".ini",
                                  blocky ? "[vorbel]\nBlocky=1\n" : "[vorbel]\nBlocky=0\n");
        runs.push_back(DropRepeats(PlayToEnd(options, audio).luma));
        EXPECT_EQ(ReadFile(options.profile),
                  std::string("[vorbel]\nBlocky=") + (blocky ? "1" : "0") +
                      "\nSeasick=1\nDynamicSize=1\nVersion=" + std::string(vorbel::VERSION_TEXT) +
                      "\n");
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_EQ(runs[0].size(), runs[2].size());
    size_t different = 0;
    for (size_t i = 0; i < runs[0].size(); i++) {
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "frame " << i << " of two glow runs";
        different += MeanDifference(runs[0][i], runs[2][i]) > 2.0;
    }
    EXPECT_GT(different, runs[0].size() * 9 / 10);
}

// Each instance draws with a private copy of the module: two players in one process, one with
// Blocky on and one with it off, draw what each draws alone.
TEST_F(VorbelVlc, TwoPlayersDrawIndependently)
{
    const std::string audio = Audio("music.wav", {{Sound::MUSIC, 2.0}});
    HostOptions glow = Options("glow"), blocky = Options("blocky");
    glow.profile = Profile("glow.ini", "[vorbel]\nBlocky=0\n");
    const std::vector<std::vector<uint8_t>> alone = DropRepeats(PlayToEnd(glow, audio).luma);
    glow.y4m = dir_.File("glow-together.y4m");
    {
        VlcHost first(glow), second(blocky);
        ASSERT_EQ(first.StartError() + second.StartError(), "");
        ASSERT_TRUE(first.Play(audio) && second.Play(audio));
        EXPECT_TRUE(first.WaitForEnd(WAIT_LIMIT)) << first.Warnings();
        EXPECT_TRUE(second.WaitForEnd(WAIT_LIMIT)) << second.Warnings();
    }
    const std::vector<std::vector<uint8_t>> together = DropRepeats(ReadFrames(glow).luma);
    ASSERT_EQ(together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); i++)
        EXPECT_TRUE(together[i] == alone[i]) << "frame " << i;
    const std::vector<std::vector<uint8_t>> other = DropRepeats(ReadFrames(blocky).luma);
    ASSERT_EQ(other.size(), alone.size());
    EXPECT_GT(MeanDifference(other[30], alone[30]), 2.0);
}

// --vorbel-trails keeps part of each frame in the next: the spots leave fading copies behind,
// so the same music lights much more of the picture with trails than without.
TEST_F(VorbelVlc, LeavesTrailsWhenAsked)
{
    const std::string audio = Audio("music.wav", {{Sound::MUSIC, 1.5}});
    double lit[2] = {0.0, 0.0};
    for (int trails : {0, 224}) {
        SCOPED_TRACE(trails);
        HostOptions options = Options("trails-" + std::to_string(trails));
        options.trails = trails;
        lit[trails != 0] = MeanOver(PlayToEnd(options, audio).luma, 10, LitShare);
    }
    EXPECT_GT(lit[1], lit[0] * 1.5) << "lit share " << lit[0] << " without trails";
}

// A profile the plugin cannot read (here a folder) is named in one warning, as the module then
// starts every switch on; a readable one gives no such warning.
TEST_F(VorbelVlc, WarnsOfAnUnreadableProfile)
{
    const std::string audio = Audio("short.wav", {{Sound::MUSIC, 0.5}});
    HostOptions options = Options("folder");
    options.profile = dir_.File("a-folder");
    std::filesystem::create_directories(options.profile);
    HostOptions readable = Options("readable");
    readable.profile = Profile("readable.ini", "[vorbel]\nBlocky=0\n");
    const std::string expected = "vorbel: cannot read the profile " + options.profile +
                                 ": Is a directory; every switch starts on\n";
    for (const HostOptions *run : {&options, &readable}) {
        SCOPED_TRACE(run->profile);
        VlcHost host(*run);
        ASSERT_EQ(host.StartError(), "");
        ASSERT_TRUE(host.Play(audio));
        ASSERT_TRUE(host.WaitForEnd(WAIT_LIMIT)) << host.Warnings();
        const bool warned = host.Warnings().find(expected) != std::string::npos;
        EXPECT_EQ(warned, run == &options) << host.Warnings();
        EXPECT_EQ(host.Warnings().find("cannot read the profile") != std::string::npos,
                  run == &options)
            << host.Warnings();
    }
}

// Without --vorbel-profile the plugin reads and completes the profile of the vorbel command,
// under $XDG_CONFIG_HOME.
TEST_F(VorbelVlc, UsesTheCommandsProfileByDefault)
{
    const std::string config = dir_.File("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    HostOptions options = Options("default");
    options.profile.clear();
    PlayToEnd(options, Audio("short.wav", {{Sound::MUSIC, 0.5}}));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ReadFile(config + "/vorbel/vorbel.ini"),
              "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=" +
                  std::string(vorbel::VERSION_TEXT) + "\n");
}

// A seek in the middle of the music goes on drawing from the new place: frames keep coming
// after it, as many as the rest of the file holds, and they soon show the silence the file
// ends in, not the music queued before the jump. The plugin hands a frame to VLC shortly
// before its date, so only a few drawn before the seek are still to be shown after it.
TEST_F(VorbelVlc, KeepsDrawingAcrossASeek)
{
    HostOptions options = Options("seek");
    options.profile = Profile("seek.ini", "[vorbel]\nBlocky=0\n");
    const std::string audio = Audio("seek.wav", {{Sound::MUSIC, 4.0}, {Sound::SILENCE, 4.0}});
    VlcHost host(options);
    ASSERT_EQ(host.StartError(), "");
    FrameWatch watch(options.y4m);
    ASSERT_TRUE(host.Play(audio));
    ASSERT_TRUE(watch.WaitForFrames(15, WAIT_LIMIT)) << host.Warnings();
    host.Seek(5000);
    const size_t before = watch.FramesWritten();
    // Observed while playing: frames arrive after the seek.
    EXPECT_TRUE(watch.WaitForFrames(before + 30, WAIT_LIMIT)) << host.Warnings();
    ASSERT_TRUE(host.WaitForEnd(WAIT_LIMIT)) << host.Warnings();
    const Y4mVideo video = ReadFrames(options);
    ASSERT_GT(video.luma.size(), before + 25);
    // Three seconds follow the seek point: 90 frames, and the few drawn ahead before it.
    EXPECT_NEAR(static_cast<double>(video.luma.size() - before), 90.0, 8.0)
        << before << " frames before the seek";
    // The module's spots take about half a second to settle once the music stops.
    EXPECT_LT(LitShare(video.luma[before + 25]), 0.05);
    const std::vector<std::vector<uint8_t>> last(video.luma.end() - 30, video.luma.end());
    EXPECT_LT(MeanOver(last, 0, LitShare), 0.05);
}

// A frame as VLC shows it, saved by libvlc as a PNG of the frame's size: the picture in
// docs/vlc.md (copied from the build folder's tests/vlc/screenshot.png).
TEST_F(VorbelVlc, SavesAScreenshotOfTheMusic)
{
    HostOptions options = Options("screenshot");
    options.width = 640;
    options.height = 360;
    options.profile = Profile("screenshot.ini", "[vorbel]\nBlocky=0\n");
    VlcHost host(options);
    ASSERT_EQ(host.StartError(), "");
    FrameWatch watch(options.y4m);
    ASSERT_TRUE(host.Play(Audio("music.wav", {{Sound::MUSIC, 3.0}})));
    ASSERT_TRUE(watch.WaitForFrames(40, WAIT_LIMIT)) << host.Warnings();
    const std::string shot = dir_.File("screenshot.png");
    ASSERT_TRUE(host.TakeSnapshot(shot, 640, 360)) << host.Warnings();
    const std::string png = ReadFile(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The header chunk's width and height, big-endian.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x68", 8));
    fs::copy_file(shot, VORBEL_VLC_SCREENSHOT, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(host.WaitForEnd(WAIT_LIMIT)) << host.Warnings();
}

} // namespace
