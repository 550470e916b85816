// tests/kodi/audio_pacer_test.cpp - the Kodi add-on's pacing of Kodi's audio blocks: what each
// rendered frame releases, in order, and the bounds on lag.
#include "kodi/audio_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Interleaved stereo frames whose samples count up from first: frame i is (2i, 2i + 1).
std::vector<float> CountingFrames(size_t frames, float first = 0)
{
    std::vector<float> samples(frames * 2);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

TEST(KodiAudioPacer, SpreadsABlockOverTheFramesItPlaysIn)
{
    AudioPacer pacer;
    pacer.Start(2, 44100);
    const std::vector<float> block = CountingFrames(4410);
    pacer.Append(block.data(), 4410);
    AudioPacer::Clock::time_point now{};
    std::vector<float> out, released;
    pacer.Release(now, &out);
    EXPECT_TRUE(out.empty()) << "the first frame after Start has no time behind it";
    // Six frames at 60 a second (each 1/60 s rounded up to whole nanoseconds): 735 frames each,
    // the block's samples in their order.
    for (int frame = 0; frame < 6; frame++) {
        now += nanoseconds(16666667);
        pacer.Release(now, &out);
        EXPECT_NEAR(out.size() / 2.0, 735, 1) << "frame " << frame;
        released.insert(released.end(), out.begin(), out.end());
    }
    EXPECT_EQ(released, block) << "six frames of 1/60 s release the 100 ms block exactly";
}

TEST(KodiAudioPacer, BoundsTheLagAndTheStep)
{
    struct Case {
        const char *what;
        size_t appended;      // frames at 1000 Hz
        milliseconds step;    // between the two Releases
        size_t released;      // frames the second Release gives
        float first_released; // its first sample
    };
    const Case cases[] = {
        {"a queue past half a second keeps its newest", 800, milliseconds(1000), 250, 300},
        {"a long pause releases at most a quarter second", 400, milliseconds(2000), 250, 0},
        {"nothing queued releases nothing", 0, milliseconds(100), 0, 0},
        {"no time passed releases nothing", 400, milliseconds(0), 0, 0},
    };
    for (const Case &c : cases) {
        AudioPacer pacer;
        pacer.Start(2, 1000);
        const std::vector<float> samples = CountingFrames(c.appended);
        pacer.Append(samples.data(), c.appended);
        std::vector<float> out;
        AudioPacer::Clock::time_point now{};
        pacer.Release(now, &out);
        pacer.Release(now + c.step, &out);
        EXPECT_EQ(out.size(), c.released * 2) << c.what;
        if (!out.empty()) {
            EXPECT_EQ(out[0], c.first_released * 2) << c.what;
        }
    }
}

TEST(KodiAudioPacer, StartForgetsTheQueueAndTheClock)
{
    AudioPacer pacer;
    pacer.Start(2, 1000);
    const std::vector<float> samples = CountingFrames(100);
    pacer.Append(samples.data(), 100);
    std::vector<float> out;
    AudioPacer::Clock::time_point now{};
    pacer.Release(now, &out);
    pacer.Start(1, 1000);
    pacer.Release(now + milliseconds(50), &out);
    EXPECT_TRUE(out.empty()) << "the first Release after Start";
    pacer.Release(now + milliseconds(100), &out);
    EXPECT_TRUE(out.empty()) << "the queue from before Start is gone";
}

} // namespace
