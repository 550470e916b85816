// tests/core/audio_window_test.cpp - the window both audio paths keep: frames pushed in order,
// only the newest 512 kept, the oldest making room, silence before the first, and a shift whose
// space the caller fills.
#include "core/audio_window.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio_analysis.h"

namespace {

using namespace vorbel_core;

// Frames of two 16-bit samples, numbered: frame i holds i and i + 1 (wrapped to 16 bits).
std::vector<uint8_t> NumberedFrames(uint32_t first, uint32_t count)
{
    std::vector<uint8_t> bytes(count * 4);
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t samples[2] = {static_cast<uint16_t>(first + i),
                                     static_cast<uint16_t>(first + i + 1)};
        std::memcpy(&bytes[i * 4], samples, 4);
    }
    return bytes;
}

uint16_t SampleAt(const AudioWindow &window, int frame, int channel)
{
    uint16_t sample = 0;
    std::memcpy(&sample, window.Frames() + frame * 4 + channel * 2, 2);
    return sample;
}

TEST(AudioWindow, KeepsTheNewestFramesOldestFirst)
{
    struct Push {
        uint32_t first, count;
    };
    struct Case {
        const char *name;
        std::vector<Push> pushes;
        uint32_t newest;  // the number of the newest frame pushed
        uint32_t silence; // frames of silence still at the window's start
    };
    const Case cases[] = {
        {"one frame", {{1, 1}}, 1, 511},
        {"a few pushes", {{1, 100}, {101, 20}, {121, 3}}, 123, 389},
        {"exactly a window", {{1, 512}}, 512, 0},
        {"more than a window at once", {{1, 2000}}, 2000, 0},
        {"many small pushes", {{1, 300}, {301, 300}, {601, 5}}, 605, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioWindow window(4);
        for (const Push &p : c.pushes) {
            const std::vector<uint8_t> frames = NumberedFrames(p.first, p.count);
            window.Push(frames.data(), p.count);
        }
        ASSERT_EQ(window.Bytes(), static_cast<size_t>(ANALYSIS_FRAMES) * 4);
        for (int f = 0; f < ANALYSIS_FRAMES; f++) {
            const bool silent = f < static_cast<int>(c.silence);
            const uint32_t number = c.newest - (ANALYSIS_FRAMES - 1 - f);
            ASSERT_EQ(SampleAt(window, f, 0), silent ? 0 : static_cast<uint16_t>(number)) << f;
            ASSERT_EQ(SampleAt(window, f, 1), silent ? 0 : static_cast<uint16_t>(number + 1)) << f;
        }
        window.Clear();
        EXPECT_EQ(SampleAt(window, ANALYSIS_FRAMES - 1, 0), 0);
    }
}

// Shift moves the window on and hands back the space of the newest frames, at the window's end.
TEST(AudioWindow, ShiftsRoomForTheNewestFrames)
{
    AudioWindow window(4);
    const std::vector<uint8_t> frames = NumberedFrames(1, 512);
    window.Push(frames.data(), 512);
    uint8_t *room = window.Shift(2);
    EXPECT_EQ(room, window.Frames() + (ANALYSIS_FRAMES - 2) * 4);
    std::memset(room, 0xFF, 8);
    EXPECT_EQ(SampleAt(window, 0, 0), 3);
    EXPECT_EQ(SampleAt(window, ANALYSIS_FRAMES - 3, 0), 512);
    EXPECT_EQ(SampleAt(window, ANALYSIS_FRAMES - 1, 1), 0xFFFF);
}

} // namespace
