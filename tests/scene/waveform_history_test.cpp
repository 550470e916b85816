// Tests of the waveform history, the sway and the loudness measures.
#include "scene/spot_field.h"
#include "scene/trig_tables.h"
#include "scene/waveform_history.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorbel;

namespace {

class WaveformHistory : public vorbel_test::FreshModule {
protected:
    VisData data{};
};

} // namespace

TEST_F(WaveformHistory, SamplesSetTheNewestSliceRows)
{
    // Each column reads one sample position; the sample moves the spot by a third, truncated
    // toward zero, around its row's rest height of 35 (row 0) or -35 (row 1).
    const int positions[COLUMN_COUNT] = {0,   25,  51,  76,  102, 128, 153, 179, 204, 230,
                                         256, 281, 307, 332, 358, 384, 409, 435, 460, 486};
    struct Case {
        int8_t sample;
        int32_t row0Y, row1Y;
    };
    const Case cases[] = {{0, 35, -35},  {-128, -7, -77}, {127, 77, 7}, {-1, 35, -35},
                          {-2, 35, -35}, {-3, 34, -36},   {5, 36, -34}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sample));
        std::memset(&data, 0, sizeof data);
        for (int k = 0; k < COLUMN_COUNT; k++) {
            data.waveform[0][positions[k]] = c.sample;
            data.waveform[1][positions[k]] = c.sample;
        }
        WriteNewestSlice(data, false);
        for (int k = 0; k < COLUMN_COUNT; k++) {
            EXPECT_EQ(_spots[k].y, c.row0Y);
            EXPECT_EQ(_spots[COLUMN_COUNT + k].y, c.row1Y);
            EXPECT_EQ(_spots[k].x, ColumnBase(k));
        }
    }
    // A sample between two read positions is never seen.
    std::memset(&data, 0, sizeof data);
    data.waveform[0][1] = 127;
    WriteNewestSlice(data, false);
    EXPECT_EQ(_spots[0].y, 35);
}

TEST_F(WaveformHistory, SwayMovesTheNewestSliceAlongAnEllipse)
{
    // The phase advances before it is read: the first frame uses phase 20, where
    // sintable = 125 and costable = 1016, so x moves by 125 * 48 / 1024 = 5 and y by 15.
    AdvanceSwayPhase();
    EXPECT_EQ(sway_phase, 20);
    WriteNewestSlice(data, true);
    EXPECT_EQ(_spots[0].x, -128 + 5);
    EXPECT_EQ(_spots[0].y, 35 + 15);
    EXPECT_EQ(_spots[39].x, 115 + 5);
    EXPECT_EQ(_spots[39].y, -35 + 15);
    // The phase takes multiples of 4 only and comes back after 256 frames.
    for (int frame = 1; frame < 256; frame++) {
        AdvanceSwayPhase();
        ASSERT_EQ(sway_phase % 4, 0);
        ASSERT_LT(sway_phase, 1024);
    }
    EXPECT_EQ(sway_phase, 0);
    AdvanceSwayPhase();
    EXPECT_EQ(sway_phase, 20);
}

TEST_F(WaveformHistory, SliceTravelsTwentyFramesThenLeaves)
{
    _spots[3].size = 6;
    _spots[3].color = 0xABCDEF;
    _spots[3].y = 77;
    for (int frame = 1; frame <= 19; frame++) {
        ShiftHistory();
        ResetSliceDepths();
        // The newest slice keeps its previous contents until it is written anew.
        const int at = 3 + 40 * frame;
        ASSERT_EQ(_spots[at].color, 0xABCDEFu) << frame;
        ASSERT_EQ(_spots[at].y, 77);
        ASSERT_EQ(_spots[at].size, 6);
        ASSERT_EQ(_spots[at].z, SliceDepth(frame));
        _spots[3].color = 0; // what the frame would write into the newest slice
    }
    EXPECT_EQ(_spots[763].z, -115);
    ShiftHistory();
    for (const _item &spot : _spots)
        EXPECT_NE(spot.color, 0xABCDEFu);
}

TEST_F(WaveformHistory, PeaksAreTheLargestBinAtLeastOne)
{
    MeasurePeaks(data);
    EXPECT_EQ(peak[0], 1);
    EXPECT_EQ(peak[1], 1);
    EXPECT_EQ(peak_max[0], 120);

    data.spectrum[0][255] = 200;
    data.spectrum[1][0] = 90;
    data.spectrum[1][7] = 91;
    MeasurePeaks(data);
    EXPECT_EQ(peak[0], 200);
    EXPECT_EQ(peak[1], 91);
    EXPECT_EQ(peak_max[0], 200); // the maximum absorbs the peak at once
    EXPECT_EQ(peak_max[1], 120);
}

TEST_F(WaveformHistory, MaximaDecayEverySecondFrameDownToOne)
{
    // From 120, one step down every second frame: 238 frames reach 1, which then holds.
    for (int frame = 1; frame <= 238; frame++) {
        DecayPeakMaxima();
        ASSERT_EQ(peak_max[0], 120 - frame / 2) << frame;
    }
    EXPECT_EQ(peak_max[0], 1);
    EXPECT_EQ(peak_max[1], 1);
    for (int frame = 0; frame < 10; frame++)
        DecayPeakMaxima();
    EXPECT_EQ(peak_max[0], 1);
}
