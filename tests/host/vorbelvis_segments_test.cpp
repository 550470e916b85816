// tests/host/vorbelvis_segments_test.cpp - the vorbelvis element: the segment properties push their
// own frames as the whole stream has them.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

const SegmentCase SEGMENT_CASES[] = {
    {"glow, second of three", "[vorbel]\nBlocky=0\n", 0, 7, 3, 1},
    {"Blocky, first of two", "[vorbel]\nBlocky=1\n", 0, 5, 2, 0},
    {"Blocky, last of four, one-frame segments", "[vorbel]\nBlocky=1\nSeasick=1\n", 0, 1, 4, 3},
    {"trails, second of two", "[vorbel]\nBlocky=0\n", 150, 6, 2, 1},
    {"no segments", "[vorbel]\nBlocky=1\n", 0, 0, 3, 2},
};

class VorbelvisSegments : public testing::TestWithParam<SegmentCase> {};

// An element given segments pushes exactly the frames of its own segments, each the same
// picture as the element without segments pushes for that frame: the frames it passes over
// move the animation on as drawn ones do (also in Blocky mode, whose order depends on the
// spots' depths, and with trails, where each frame is drawn from the one before).
TEST_P(VorbelvisSegments, PushTheirOwnFramesAsTheWholeStreamHasThem)
{
    const SegmentCase &c = GetParam();
    const auto whole = frames_by_number(c, false);
    const auto own = frames_by_number(c, true);
    ASSERT_EQ(whole.size(), 60u);
    std::vector<guint64> expected;
    for (const auto &[n, bytes] : whole) {
        if (c.frames == 0 || (n / c.frames) % c.count == c.index)
            expected.push_back(n);
    }
    std::vector<guint64> pushed;
    for (const auto &[n, bytes] : own) {
        pushed.push_back(n);
        ASSERT_TRUE(bytes == whole.at(n)) << "frame " << n << " differs";
    }
    EXPECT_EQ(pushed, expected);
    // Frames differ from one another, or equal pictures would prove nothing.
    EXPECT_FALSE(whole.at(expected.front()) == whole.at(expected.back()));
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbelvisSegments, testing::ValuesIn(SEGMENT_CASES));

} // namespace
