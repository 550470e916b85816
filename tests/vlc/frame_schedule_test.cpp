// tests/vlc/frame_schedule_test.cpp - where the VLC visualisation's frames end in its audio.
#include "vlc/frame_schedule.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Feeds total samples in blocks of block_size and returns the sample count at each frame end.
std::vector<uint64_t> FrameEnds(vorbel_vlc::FrameSchedule *schedule, uint64_t total,
                                uint64_t block_size)
{
    std::vector<uint64_t> ends;
    uint64_t heard = 0;
    while (heard < total) {
        const uint64_t block_end = std::min(total, heard + block_size);
        while (heard < block_end) {
            const uint64_t take = std::min(block_end - heard, schedule->SamplesUntilFrameEnd());
            heard += take;
            if (schedule->Consume(take))
                ends.push_back(heard);
        }
    }
    return ends;
}

// Frame n ends at floor((n + 1) * rate / fps) whatever size VLC's blocks have: 44100 / 30 is
// 1470 exactly; 48000 / 7 is 6857.14..., so ends fall at 6857, 13714, 20571, ..., 48000.
TEST(FrameSchedule, EndsFramesAtTheirSampleWhateverTheBlockSize)
{
    struct Case {
        uint32_t rate, fps;
        uint64_t block_size;
        std::vector<uint64_t> first_ends;
    };
    const Case cases[] = {
        {44100, 30, 1024, {1470, 2940, 4410}},   {44100, 30, 1, {1470, 2940, 4410}},
        {44100, 30, 100000, {1470, 2940, 4410}}, {48000, 7, 4096, {6857, 13714, 20571}},
        {8000, 120, 333, {66, 133, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.fps) + " fps, blocks of " +
                     std::to_string(c.block_size));
        vorbel_vlc::FrameSchedule schedule(c.rate, c.fps);
        const std::vector<uint64_t> ends = FrameEnds(&schedule, 3 * uint64_t{c.rate}, c.block_size);
        // Three seconds hold exactly three seconds' worth of frames, the last one ending there.
        ASSERT_EQ(ends.size(), 3u * c.fps);
        EXPECT_EQ(ends.back(), 3u * c.rate);
        for (size_t i = 0; i < c.first_ends.size(); i++)
            EXPECT_EQ(ends[i], c.first_ends[i]) << "frame " << i;
    }
}

// After a seek the schedule counts from the next sample: the first frame is a whole one.
TEST(FrameSchedule, RestartsAWholeFrameAfterTheFlush)
{
    vorbel_vlc::FrameSchedule schedule(44100, 30);
    EXPECT_FALSE(schedule.Consume(1000));
    EXPECT_EQ(schedule.SamplesUntilFrameEnd(), 470u);
    schedule.Restart();
    EXPECT_EQ(schedule.SamplesUntilFrameEnd(), 1470u);
    EXPECT_FALSE(schedule.Consume(1469));
    EXPECT_TRUE(schedule.Consume(1));
    EXPECT_EQ(schedule.SamplesUntilFrameEnd(), 1470u);
}

} // namespace
