// Tests of the hue wheel and of the colours and sizes of the newest slice.
#include "scene/slice_color.h"
#include "scene/spot_field.h"
#include "scene/waveform_history.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

using namespace vorbel;

namespace {

class SliceColor : public vorbel_test::FreshModule {};

} // namespace

TEST(HueColor, TravelsYellowRedMagentaBlueCyanGreen)
{
    struct Case {
        int32_t position;
        uint32_t color;
    };
    const Case cases[] = {{0, 0xFFFF00},   {127, 0xFF0100}, {128, 0xFF0000}, {255, 0xFF00FE},
                          {256, 0xFF00FF}, {383, 0x0100FF}, {384, 0x0000FF}, {511, 0x00FEFF},
                          {512, 0x00FFFF}, {639, 0x00FF01}, {640, 0x00FF00}, {767, 0xFEFF00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(HueColor(c.position), c.color);
    }
}

TEST_F(SliceColor, RowsTakeOppositeHuesAndTheWheelWrapsOnce)
{
    struct Case {
        int32_t start, step, after;
        uint32_t colorA, colorB;
    };
    const Case cases[] = {
        {0, 10, 10, 0xFFFF00, 0x0000FF}, // at load: yellow over blue
        {700, 10, 710, HueColor(700), HueColor(316)},
        {765, 10, 7, HueColor(765), HueColor(381)},
        {383, 0, 383, HueColor(383), HueColor(767)},
        {384, 3, 387, 0x0000FF, 0xFFFF00}, // the opposite hue wraps below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        hue_pos = c.start;
        uint32_t a = 0, b = 0;
        NextColors(c.step, a, b);
        EXPECT_EQ(hue_pos, c.after);
        EXPECT_EQ(a, c.colorA);
        EXPECT_EQ(b, c.colorB);
    }
}

TEST_F(SliceColor, LoudnessSetsStepAndSizes)
{
    struct Case {
        int32_t peak0, peak1, max0, max1;
        int32_t step, loudSize;
    };
    const Case cases[] = {
        {200, 150, 200, 150, 10, 5}, // every peak at its maximum
        {1, 1, 120, 120, 0, 0},      // silence: the hue stands still, sizes are the bonus
        {60, 60, 120, 120, 5, 2},    // half as loud: step 1200/240, size 600/240
        {1, 1, 1, 1, 10, 5},         // maxima decayed to the floor
        {119, 120, 120, 120, 9, 4},  // 2390/240 and 1195/240, truncated
    };
    const int32_t bonus[COLUMN_COUNT] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 2,
                                         2, 2, 1, 1, 0, 0, 0, 0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.peak0 << "+" << c.peak1);
        peak[0] = c.peak0, peak[1] = c.peak1;
        peak_max[0] = c.max0, peak_max[1] = c.max1;
        hue_pos = 100;
        ColorNewestSlice();
        EXPECT_EQ(hue_pos, 100 + c.step);
        for (int j = 0; j < SPOTS_PER_SLICE; j++) {
            EXPECT_EQ(_spots[j].size, bonus[j % 20] + c.loudSize);
            EXPECT_EQ(_spots[j].color, j < 20 ? HueColor(100) : HueColor(484));
        }
        // Older slices keep what they had.
        EXPECT_EQ(_spots[40].size, 1);
        EXPECT_EQ(_spots[40].color, 0xFF0000u);
    }
}

TEST_F(SliceColor, FullLoudnessTurnsTheWheelIn77Frames)
{
    peak[0] = peak_max[0] = 255;
    peak[1] = peak_max[1] = 255;
    for (int frame = 0; frame < 77; frame++)
        ColorNewestSlice();
    EXPECT_EQ(hue_pos, 2); // 770 steps, one wrap
}
