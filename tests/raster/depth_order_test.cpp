// Tests of the far-to-near order used for opaque drawing.
#include "raster/depth_order.h"
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorbel;

namespace {

class DepthOrder : public vorbel_test::FreshModule {
protected:
    // Sorts spots whose z values are given, the rest of the field far behind them
    // (z -1000 sorts first, in index order); returns the order of the given spots.
    std::vector<int> Order(const std::vector<int32_t> &depths)
    {
        for (int i = 0; i < SPOT_COUNT; i++)
            _rot_spots[i] = _item{0, 0, -1000, 0, 0};
        const int first = SPOT_COUNT - static_cast<int>(depths.size());
        for (size_t i = 0; i < depths.size(); i++)
            _rot_spots[first + i].z = depths[i];
        SortItems();
        std::vector<int> order;
        for (int i = first; i < SPOT_COUNT; i++)
            order.push_back(static_cast<int>(_draw_spots[i] - _rot_spots) - first);
        return order;
    }
};

} // namespace

TEST_F(DepthOrder, EqualDepthsMoveAsTheExchangesLeaveThem)
{
    struct Case {
        std::vector<int32_t> depths;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{5, 5, 3}, {2, 1, 0}},
        {{5, 5, 7}, {0, 1, 2}},
        {{5, 5, 5, 3}, {3, 1, 2, 0}},
        {{7, 7, 7, 1, 1}, {3, 4, 2, 0, 1}},
        // The worked example: prefix 1, 2a, 2b, 3, then 0 arrives: 0, 1, 2b, 2a, 3.
        {{1, 2, 2, 3, 0}, {4, 0, 2, 1, 3}},
        {{9, 8, 7, 6}, {3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.depths));
        EXPECT_EQ(Order(c.depths), c.order);
    }
}

TEST_F(DepthOrder, StraightOnFieldSortsSliceBySliceInIndexOrder)
{
    RotateAll(_item{0, 0, 0, 0, 0});
    SortItems();
    // Slice 19 (z -115) first, slice 0 (z 128) last, each slice in index order.
    int at = 0;
    for (int slice = SLICE_COUNT - 1; slice >= 0; slice--) {
        for (int j = 0; j < SPOTS_PER_SLICE; j++, at++)
            ASSERT_EQ(_draw_spots[at], &_rot_spots[slice * 40 + j]) << at;
    }
}

TEST_F(DepthOrder, EveryOrderIsAPermutationSortedByDepth)
{
    RotateAll(_item{33, 71, 250, 0, 0});
    SortItems();
    std::vector<bool> seen(SPOT_COUNT, false);
    for (int i = 0; i < SPOT_COUNT; i++) {
        const ptrdiff_t index = _draw_spots[i] - _rot_spots;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, SPOT_COUNT);
        EXPECT_FALSE(seen[index]);
        seen[index] = true;
        if (i > 0) {
            EXPECT_LE(_draw_spots[i - 1]->z, _draw_spots[i]->z);
        }
    }
}
