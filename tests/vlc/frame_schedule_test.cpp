// tests/vlc/frame_schedule_test.cpp - where the VLC visualisation's frames end in its audio, and
// the date each frame's picture is given.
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

// One of VLC's blocks as the filter gets it: the samples and the time its first sample plays.
struct Block {
    uint64_t count;
    int64_t start; // microseconds
};

// A frame as the filter queues it: the block it was cut from and its picture's date.
struct CutFrame {
    size_t block;
    int64_t date;
};

// Cuts the blocks in order and returns every frame they end; fails the test unless the runs of
// each block cover it exactly, in order.
std::vector<CutFrame> CutFrames(vorbel_vlc::FrameSchedule *schedule,
                                const std::vector<Block> &blocks)
{
    std::vector<CutFrame> frames;
    for (size_t b = 0; b < blocks.size(); b++) {
        uint64_t covered = 0;
        for (const vorbel_vlc::BlockRun &run :
             schedule->CutBlock(blocks[b].count, blocks[b].start)) {
            EXPECT_EQ(run.offset, covered) << "block " << b;
            EXPECT_GE(run.count, 1u);
            covered += run.count;
            if (run.ends_frame)
                frames.push_back({b, run.date});
        }
        EXPECT_EQ(covered, blocks[b].count) << "block " << b;
    }
    return frames;
}

// Returns blocks of the sizes given, back to back from start, each starting at the moment its
// first sample plays (microseconds, rounded down, as VLC's timestamps are).
std::vector<Block> BackToBack(const std::vector<uint64_t> &sizes, uint32_t rate, int64_t start)
{
    std::vector<Block> blocks;
    uint64_t first = 0;
    for (uint64_t size : sizes) {
        blocks.push_back({size, start + static_cast<int64_t>(first * 1000000 / rate)});
        first += size;
    }
    return blocks;
}

// Each picture is dated when the last sample of its frame has played: the block's timestamp
// plus the samples up to the frame's end. At 44100 Hz and 30 fps frame n ends at sample
// 1470 (n + 1), so in a stream that starts playing at 5 s, frame 0 is shown at
// 5 s + 1470 / 44100 s = 5.033333 s and frame 29 at 6 s, whatever the blocks; at 48000 Hz and
// 7 fps frame 0 ends at sample 6857, shown 142854 us after the start. The date comes from the
// timestamp of the block the frame ends in, not from the time the block arrived (there is none
// here) nor from a clock counted on from the first block: a block that starts later than the
// one before ended (a gap VLC's clock made) moves the dates of its frames with it.
TEST(FrameSchedule, DatesEachFrameWhenItsLastSamplePlays)
{
    struct Case {
        const char *name;
        uint32_t rate, fps;
        std::vector<uint64_t> sizes;
        std::vector<int64_t> first_dates; // of frames 0, 1, 2
    };
    constexpr int64_t START = 5000000;
    const Case cases[] = {
        {"blocks of 1024", 44100, 30, std::vector<uint64_t>(44, 1024), {5033333, 5066666, 5100000}},
        {"one block", 44100, 30, {44100}, {5033333, 5066666, 5100000}},
        {"blocks of 1470", 44100, 30, std::vector<uint64_t>(30, 1470), {5033333, 5066666, 5100000}},
        {"odd blocks", 48000, 7, {1, 4095, 6000, 333, 37571}, {5142854, 5285708, 5428562}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vorbel_vlc::FrameSchedule schedule(c.rate, c.fps);
        const std::vector<CutFrame> frames =
            CutFrames(&schedule, BackToBack(c.sizes, c.rate, START));
        ASSERT_EQ(frames.size(), c.fps) << "one second of audio";
        for (size_t i = 0; i < c.first_dates.size(); i++)
            EXPECT_NEAR(frames[i].date, c.first_dates[i], 1) << "frame " << i;
        EXPECT_NEAR(frames.back().date, START + 1000000, 1);
        // Every frame: the stream's start plus its end sample, within the block timestamps'
        // rounding to whole microseconds.
        for (size_t n = 0; n < frames.size(); n++) {
            const uint64_t end = (n + 1) * c.rate / c.fps;
            EXPECT_NEAR(frames[n].date, START + static_cast<int64_t>(end * 1000000 / c.rate), 1)
                << "frame " << n;
        }
    }

    // A gap: the second block starts 200 ms after the first one ended.
    vorbel_vlc::FrameSchedule schedule(44100, 30);
    const std::vector<CutFrame> frames =
        CutFrames(&schedule, {{1000, START}, {2000, START + 1000 * 1000000 / 44100 + 200000}});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].block, 1u);
    EXPECT_EQ(frames[0].date, START + 1000 * 1000000 / 44100 + 200000 + 470 * 1000000 / 44100);
}

// A picture is cut from the block that holds its frame's last sample, never held back until a
// later block comes: the filter queues it (and the draw thread can draw it) as soon as that
// block is there. Frame n ends at sample 1470 (n + 1): with blocks of 1470 each block ends one
// frame, with its very last sample; with blocks of 1024 frame 0 (last sample 1469) is cut from
// block 1 (samples 1024 to 2047), frame 1 (2939) from block 2 and frame 2 (4409) from block 4
// (4096 to 5119); with blocks of one sample each frame comes with its own last sample.
TEST(FrameSchedule, CutsEachFrameFromTheBlockOfItsLastSample)
{
    struct Case {
        const char *name;
        std::vector<uint64_t> sizes;
    };
    const Case cases[] = {
        {"blocks of 1470", std::vector<uint64_t>(30, 1470)},
        {"blocks of 1024", std::vector<uint64_t>(44, 1024)},
        {"blocks of 1", std::vector<uint64_t>(5000, 1)},
        {"one block", {44100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vorbel_vlc::FrameSchedule schedule(44100, 30);
        const std::vector<CutFrame> frames = CutFrames(&schedule, BackToBack(c.sizes, 44100, 0));
        uint64_t block_end = 0;
        size_t block = 0, frame = 0;
        for (uint64_t size : c.sizes) {
            const uint64_t block_start = block_end;
            block_end += size;
            // The frames whose last sample (index 1470 (n + 1) - 1) lies in this block.
            for (; frame < frames.size() && 1470 * (frame + 1) - 1 < block_end; frame++) {
                EXPECT_GE(1470 * (frame + 1) - 1, block_start);
                EXPECT_EQ(frames[frame].block, block) << "frame " << frame;
            }
            block++;
        }
        EXPECT_EQ(frame, frames.size());
        EXPECT_EQ(frames.size(), block_end / 1470);
    }
}

} // namespace
