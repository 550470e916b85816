// Tests of whole frames through the entry points: refusal, initialisation, host pixels.
#include "module/entry_points.h"
#include "module/settings.h"
#include "raster/frame_target.h"
#include "scene/rotation_program.h"
#include "scene/slice_color.h"
#include "scene/spot_field.h"
#include "scene/waveform_history.h"
#include "tests/support/audio_sequence.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace vorbel;

namespace {

// Buffers are filled with this value before rendering, so a pixel that no longer equals it has
// been drawn on.
constexpr uint32_t HOST_PIXEL = 0x7E5A3C1E;

// Every piece of state a frame may change, copied for comparison.
struct ModuleSnapshot {
    _item spots[SPOT_COUNT], rot, rotHold;
    int32_t sway, peaks[2], maxima[2], tick, hue, energyLeft, counter;
    FrameTarget target;

    // Copies the module's globals and the recorded frame target into one value, so that two
    // moments can be compared with ==. Of the picture only the target's description is kept, never
    // the pixels.
    static ModuleSnapshot Take()
    {
        ModuleSnapshot s;
        std::memcpy(s.spots, _spots, sizeof _spots);
        s.rot = _rot, s.rotHold = _rot_hold;
        s.sway = sway_phase, s.tick = decay_tick, s.hue = hue_pos;
        s.peaks[0] = peak[0], s.peaks[1] = peak[1];
        s.maxima[0] = peak_max[0], s.maxima[1] = peak_max[1];
        s.energyLeft = energy, s.counter = program_counter;
        s.target = CurrentFrameTarget();
        return s;
    }
    bool operator==(const ModuleSnapshot &o) const
    {
        // target.video is compared as an address, so equal snapshots say nothing about the
        // buffer's contents; a test that cares about pixels has to check them itself.
        return std::memcmp(spots, o.spots, sizeof spots) == 0 &&
               std::memcmp(&rot, &o.rot, sizeof rot) == 0 &&
               std::memcmp(&rotHold, &o.rotHold, sizeof rotHold) == 0 && sway == o.sway &&
               peaks[0] == o.peaks[0] && peaks[1] == o.peaks[1] && maxima[0] == o.maxima[0] &&
               maxima[1] == o.maxima[1] && tick == o.tick && hue == o.hue &&
               energyLeft == o.energyLeft && counter == o.counter &&
               target.video == o.target.video && target.width == o.target.width &&
               target.height == o.target.height && target.pitch == o.target.pitch &&
               target.scale == o.target.scale;
    }
};

class FrameSequence : public vorbel_test::FreshModule {
protected:
    VisData audio{};
    // Advances the module by the given number of frames. The picture buffer is local and dies with
    // the call; what remains is the module's state and audio, still filled for the last frame,
    // which later calls may reuse or must clear.
    void RenderSequence(int frames, int width = 64, int height = 48)
    {
        std::vector<uint32_t> video(static_cast<size_t>(width) * height);
        for (int n = 0; n < frames; n++) {
            vorbel_test::FillAudioFrame(n, audio);
            // ASSERT_EQ leaves only this helper on failure; the calling test carries on.
            ASSERT_EQ(svis3_Render(video.data(), width, height, width, &audio), 1);
        }
    }
};

} // namespace

TEST_F(FrameSequence, ScaleIsHalfOfWidthPlusHeight)
{
    struct Case {
        int width, height, scale;
    };
    // The half is rounded down: 641 + 480 = 1121 gives 560, and 1 + 2 gives 1. The INT_MAX rows
    // have sums that do not fit in 32 bits; INT_MAX + 1 must still give 1073741824.
    const Case cases[] = {
        {640, 480, 560},         {641, 480, 560}, {1, 1, 1}, {1, 2, 1}, {INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX, 1, 1073741824}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RecordFrameTarget(nullptr, c.width, c.height, c.width);
        EXPECT_EQ(CurrentFrameTarget().scale, c.scale);
    }
}

TEST_F(FrameSequence, RefusedFramesChangeNothing)
{
    // Moves the state away from its load values first, so a refused frame that reset something
    // would show up as well.
    RenderSequence(30);
    std::vector<uint32_t> video(64 * 48, HOST_PIXEL);
    const ModuleSnapshot before = ModuleSnapshot::Take();
    struct Case {
        uint32_t *video;
        int width, height;
        VisData *data;
    };
    // Each row spoils one argument of an otherwise valid call: a null buffer, null audio, or a
    // zero or negative dimension.
    const Case cases[] = {{nullptr, 64, 48, &audio},          {video.data(), 64, 48, nullptr},
                          {video.data(), 0, 48, &audio},      {video.data(), 64, 0, &audio},
                          {video.data(), 0, 1, &audio},       {video.data(), -5, 48, &audio},
                          {video.data(), 64, INT_MIN, &audio}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A refused frame returns 1, just as a drawn one does, so only the state and the pixels
        // can tell them apart.
        EXPECT_EQ(svis3_Render(c.video, c.width, c.height, 64, c.data), 1);
        EXPECT_TRUE(ModuleSnapshot::Take() == before);
        EXPECT_EQ(std::count(video.begin(), video.end(), HOST_PIXEL), 64 * 48);
    }
}

TEST_F(FrameSequence, FirstFrameAfterLoadIsYellowOverBlue)
{
    // audio is still zeroed from its initialiser here, which makes this a silent frame.
    std::vector<uint32_t> video(64 * 48);
    svis3_Render(video.data(), 64, 48, 64, &audio);
    for (int j = 0; j < 40; j++)
        EXPECT_EQ(_spots[j].color, j < 20 ? 0xFFFF00u : 0x0000FFu);
    // Silence against maxima of 120: step 0, sizes are the column bonus alone.
    EXPECT_EQ(hue_pos, 0);
    EXPECT_EQ(_spots[0].size, 0);
    EXPECT_EQ(_spots[10].size, 2);
}

TEST_F(FrameSequence, SecondInitializeRestartsTheFieldButNotTheCounters)
{
    RenderSequence(300);
    ASSERT_NE(program_counter, 0);
    svis3_Initialize();
    EXPECT_EQ(_rot.x, 0);
    EXPECT_EQ(_rot.y, 0);
    EXPECT_EQ(_rot.z, 0);
    const int32_t hue = hue_pos, counter = program_counter, maximum = peak_max[0];
    const int32_t sway = sway_phase;

    // RenderSequence left its last frame's sound in audio; it is cleared so that the next frame is
    // silent.
    std::memset(&audio, 0, sizeof audio);
    std::vector<uint32_t> video(64 * 48);
    svis3_Render(video.data(), 64, 48, 64, &audio);
    // The older slices are the start layout, one slice deeper; the counters went on.
    for (int i = 40; i < SPOT_COUNT; i++) {
        // A slice is 40 spots in two rows of 20. Spot 65 has row index 3, which is odd, so it is
        // in the second row (y -35, blue), at column 5 of slice 1. Spots 0 to 39 are left out
        // because the frame just rendered made them anew.
        const bool firstRow = (i / 20) % 2 == 0;
        ASSERT_EQ(_spots[i].x, ColumnBase(i % 20)) << i;
        ASSERT_EQ(_spots[i].y, firstRow ? 35 : -35) << i;
        ASSERT_EQ(_spots[i].z, SliceDepth(i / 40)) << i;
        ASSERT_EQ(_spots[i].color, firstRow ? 0xFF0000u : 0x0000FFu) << i;
    }
    EXPECT_EQ(hue_pos, hue); // silence: step 0 unless the maxima decayed far
    EXPECT_EQ(program_counter, counter);
    EXPECT_EQ(peak_max[0], maximum - (decay_tick == 0 ? 1 : 0));
    // The phase moves on by 20 a frame, silent or not, and wraps at 1024: 1020 becomes 16.
    EXPECT_EQ(sway_phase, (sway + 20) % 1024);
}

TEST_F(FrameSequence, HostPixelsOutsideTheSpotsAndThePaddingStay)
{
    // Every pixel outside the union of the spots' visited rectangles, and every padding pixel
    // between width and pitch, keeps what the host put there, in both modes.
    for (int blocky = 0; blocky <= 1; blocky++) {
        SCOPED_TRACE(blocky ? "blocky" : "glow");
        RestoreLoadState();
        UseSwitches(blocky, 1, 1);
        // A pitch of 333 leaves 13 padding pixels at the end of each row.
        const int width = 320, height = 200, pitch = 333;
        std::vector<uint32_t> video(static_cast<size_t>(pitch) * height, HOST_PIXEL);
        for (int n = 0; n < 60; n++) {
            vorbel_test::FillAudioFrame(n + 20, audio);
            // Refilled before each frame so that the buffer ends up with the last frame's drawing
            // alone, the one _rot_spots still describes when the rectangles are worked out below.
            std::fill(video.begin(), video.end(), HOST_PIXEL);
            svis3_Render(video.data(), width, height, pitch, &audio);
        }
        std::vector<bool> visited(video.size(), false);
        const int64_t scale = (width + height) / 2;
        for (const _item &s : _rot_spots) {
            // Skipping these depths also keeps the divisor d below at 1 or more.
            if (s.z > 255)
                continue;
            const int64_t d = 256 - s.z, half = s.size / 2;
            // Projects with 18 fractional bits, then widens by a pixel. With scale 260, d 128, s.x
            // 12 and size 4, the left edge is 10 * 262144 / 128 = 20480, times 260 / 262144 = 20,
            // less 1 = 19; the right edge, from 14, is 28 + 1 = 29.
            const int64_t px0 = (s.x - half) * 262144 / d * scale / 262144 - 1;
            const int64_t py0 = (s.y - half) * 262144 / d * scale / 262144 - 1;
            const int64_t px1 = (s.x + s.size - half) * 262144 / d * scale / 262144 + 1;
            const int64_t py1 = (s.y + s.size - half) * 262144 / d * scale / 262144 + 1;
            for (int64_t y = py0; y < py1; y++) {
                for (int64_t x = px0; x <= px1; x++) {
                    // Spot coordinates are relative to the frame's centre. The column check
                    // matters as much as the row check: without it a rectangle crossing the right
                    // edge would mark padding as visited.
                    const int64_t c = x + width / 2, r = y + height / 2;
                    if (c >= 0 && c < width && r >= 0 && r < height)
                        visited[c + r * pitch] = true;
                }
            }
        }
        int changed = 0;
        for (size_t i = 0; i < video.size(); i++) {
            if (!visited[i]) {
                ASSERT_EQ(video[i], HOST_PIXEL) << "column " << i % pitch << " row " << i / pitch;
            }
            changed += video[i] != HOST_PIXEL;
        }
        // Guards against a blank picture, which would pass the check above without proving
        // anything.
        EXPECT_GT(changed, 1000);
    }
}

TEST_F(FrameSequence, VeryWideAndTallFramesDrawWithoutOverflow)
{
    // Scales far above 3300 push the projection and the cell bounds past 32 bits; the frames
    // must draw cleanly (the sanitizer build checks every operation) and stay in the buffer.
    struct Case {
        int width, height;
    };
    // The scales are 30002 for the 60000 by 4 shapes and 4004 for the 8000 by 9 ones.
    const Case cases[] = {{60000, 4}, {4, 60000}, {8000, 9}, {9, 8000}};
    for (int blocky = 0; blocky <= 1; blocky++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << blocky << " " << c.width << "x" << c.height);
            RestoreLoadState();
            UseSwitches(blocky, 0, 1);
            const int pitch = c.width + 3;
            std::vector<uint32_t> video(static_cast<size_t>(pitch) * c.height, HOST_PIXEL);
            // The buffer is not refilled between frames, so the counts below cover what all eight
            // left behind.
            for (int n = 0; n < 8; n++) {
                vorbel_test::FillAudioFrame(n + 24, audio);
                EXPECT_EQ(svis3_Render(video.data(), c.width, c.height, pitch, &audio), 1);
            }
            long changed = 0, padding = 0;
            for (size_t i = 0; i < video.size(); i++) {
                // The remainder is the column within a row; the last three of each pitch are
                // padding.
                const bool inPadding = static_cast<int>(i % pitch) >= c.width;
                changed += !inPadding && video[i] != HOST_PIXEL;
                padding += inPadding && video[i] != HOST_PIXEL;
            }
            EXPECT_GT(changed, 0);
            EXPECT_EQ(padding, 0);
        }
    }
}
