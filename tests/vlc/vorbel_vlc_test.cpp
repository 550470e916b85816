// tests/vlc/vorbel_vlc_test.cpp - the vorbel visualisation in VLC, played by libvlc as a user's
// VLC plays it: frames for the whole file at the frame rate, lit and moving with music, calm
// for silence, the Blocky switch from the profile, drawing on across a seek, and the module
// and profile files it uses. Each test plays a short WAV file in real time.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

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
    std::string Audio(const std::string &name, std::initializer_list<Stretch> stretches)
    {
        const std::string path = dir_.File(name);
        EXPECT_TRUE(WriteTestWav(path, stretches)) << path;
        return path;
    }

    // Returns options for frames into a file of the test's own.
    HostOptions Options(const std::string &name)
    {
        HostOptions options;
        options.y4m = dir_.File(name + ".y4m");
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

// Three seconds of music at 30 frames a second give 90 frames of the options' size, which
// show the music: nearly all lit, and each differs from the one before.
TEST_F(VorbelVlc, DrawsLitMovingFramesForTheWholeMusic)
{
    const HostOptions options = Options("music");
    const Y4mVideo video = PlayToEnd(options, Audio("music.wav", {{Sound::MUSIC, 3.0}}));
    EXPECT_EQ(video.width, options.width);
    EXPECT_EQ(video.height, options.height);
    EXPECT_EQ(video.frame_rate, "30:1");
    EXPECT_NEAR(static_cast<double>(video.luma.size()), 90.0, 3.0);
    size_t lit = 0;
    for (const std::vector<uint8_t> &frame : video.luma)
        lit += LitShare(frame) > 0.01;
    EXPECT_GT(lit, video.luma.size() * 9 / 10);
    EXPECT_GT(ChangingShare(video.luma, 0.5), 0.9);
}

} // namespace
