// tests/core/frame_step_test.cpp - the frame step every host draws through: what the frame holds
// when the module draws into it (black, trails of the previous frame, or the pixels left as they
// were when already black), trails above the most clamped, padded rows kept, and steps that
// draw nothing. A stand-in for the module records what it was handed.
#include "core/frame_step.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

constexpr uint32_t GUARD = 0xA5A5A5A5u;

// What the stand-in module saw: the frame's first pixel and its size, and how often it ran.
struct Seen {
    int calls = 0;
    uint32_t first_pixel = 0;
    int32_t width = 0, height = 0, pitch = 0;
    uint32_t host_word = 0;
};

void RecordRender(void *module, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                  VisData *data)
{
    Seen *seen = static_cast<Seen *>(module);
    seen->calls++;
    seen->first_pixel = pixels[0];
    seen->width = width;
    seen->height = height;
    seen->pitch = pitch;
    seen->host_word = data->host_word;
}

FrameRender Recorder(Seen *seen)
{
    FrameRender render;
    render.render = RecordRender;
    render.module = seen;
    return render;
}

// Returns a step that draws into pixels of this size and pitch, with nothing else set.
FrameStep StepInto(uint32_t *pixels, int32_t width, int32_t height, int32_t pitch)
{
    FrameStep step;
    step.pixels = pixels;
    step.width = width;
    step.height = height;
    step.pitch = pitch;
    return step;
}

// Each channel byte v of 0x00RRGGBB faded by trails: floor(v * trails / 256), worked by hand in
// the cases below.
struct Case {
    const char *name;
    uint32_t pixel;          // the frame's pixels before the step
    bool own_previous;       // trails fade the frame itself; else a separate previous frame
    bool have_previous;      // a previous frame is handed over
    uint32_t previous_pixel; // a separate previous frame's pixels
    int32_t trails;
    bool cleared;
    uint32_t expected; // every pixel the module is handed
};

constexpr Case CASES[] = {
    {"no trails clears", 0x00FFFFFFu, true, true, 0, 0, false, 0},
    {"negative trails clear", 0x00FFFFFFu, true, true, 0, -5, false, 0},
    // 0xFF * 128 / 256 = 127.5 -> 0x7F; 0x80 * 128 / 256 = 0x40; 0x01 -> 0.
    {"half trails in place", 0x00FF8001u, true, true, 0, 128, false, 0x007F4000u},
    // 0xFF * 255 / 256 = 254.0 -> 0xFE; 0x02 * 255 / 256 = 1.99 -> 0x01.
    {"most trails", 0x00FF0002u, true, true, 0, 255, false, 0x00FE0001u},
    {"trails above the most clamp", 0x00FF0002u, true, true, 0, 4096, false, 0x00FE0001u},
    // From a separate previous frame: the frame's own pixels do not count.
    {"separate previous frame", 0x00123456u, false, true, 0x00FF8001u, 128, false, 0x007F4000u},
    {"no previous frame clears", 0x00123456u, false, false, 0, 128, false, 0},
    // A frame the host cleared already is left as it is.
    {"cleared is kept", 0x00000000u, false, false, 0, 0, true, 0},
    {"cleared without previous is kept", 0x00000000u, false, false, 0, 200, true, 0},
};

TEST(FrameStep, PreparesTheFrameTheModuleDrawsInto)
{
    constexpr int32_t width = 5, height = 3, pitch = 7;
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> frame(pitch * height, GUARD);
        std::vector<uint32_t> previous(pitch * height, GUARD);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                frame[y * pitch + x] = c.pixel;
                previous[y * pitch + x] = c.previous_pixel;
            }
        FrameStep step = StepInto(frame.data(), width, height, pitch);
        if (c.have_previous) {
            step.previous = c.own_previous ? frame.data() : previous.data();
            step.previous_pitch = pitch;
        }
        step.trails = c.trails;
        step.cleared = c.cleared;
        Seen seen;
        VisData data = {};
        data.host_word = 77;
        DrawFrameStep(step, Recorder(&seen), &data);
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.width, width);
        EXPECT_EQ(seen.height, height);
        EXPECT_EQ(seen.pitch, pitch);
        EXPECT_EQ(seen.host_word, 77u);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < pitch; x++) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                EXPECT_EQ(frame[y * pitch + x], x < width ? c.expected : GUARD);
            }
    }
}

// A step without pixels, size or a pitch that holds a row is refused whole: nothing is written
// and the module is not called.
TEST(FrameStep, RefusesFramesItCannotDraw)
{
    uint32_t pixel = 0x00FFFFFFu;
    struct Refused {
        const char *name;
        uint32_t *pixels;
        int32_t width, height, pitch;
    };
    const Refused refused[] = {
        {"no pixels", nullptr, 1, 1, 1},        {"no width", &pixel, 0, 1, 1},
        {"no height", &pixel, 1, 0, 1},         {"negative width", &pixel, -1, 1, 1},
        {"pitch below width", &pixel, 2, 1, 1},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        const FrameStep step = StepInto(r.pixels, r.width, r.height, r.pitch);
        Seen seen;
        VisData data = {};
        DrawFrameStep(step, Recorder(&seen), &data);
        EXPECT_EQ(seen.calls, 0);
        EXPECT_EQ(pixel, 0x00FFFFFFu);
    }
}

} // namespace
