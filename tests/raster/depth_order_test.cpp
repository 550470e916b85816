// Tests of the far-to-near order used for opaque drawing.
#include "raster/depth_order.h"
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "tests/support/draw_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace vorbel;

namespace {

class DepthOrder : public vorbel_test::FreshModuleOnPath {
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

TEST_P(DepthOrder, EqualDepthsMoveAsTheExchangesLeaveThem)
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
        // Equal depths trade places when a nearer spot enters in front of them: from the sorted
        // prefix 1, 2a, 2b, 3, a late 0 bubbles to the front and leaves 0, 1, 2b, 2a, 3.
        {{1, 2, 2, 3, 0}, {4, 0, 2, 1, 3}},
        {{9, 8, 7, 6}, {3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.depths));
        EXPECT_EQ(Order(c.depths), c.order);
    }
}

TEST_P(DepthOrder, StraightOnFieldSortsSliceBySliceInIndexOrder)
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

TEST_P(DepthOrder, EveryOrderIsAPermutationSortedByDepth)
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

VORBEL_ON_EACH_DRAW_PATH(DepthOrder);

namespace {

// Returns the indices of the spots in _draw_spots, in order.
std::vector<int> DrawnIndices()
{
    std::vector<int> indices;
    for (const _item *spot : _draw_spots)
        indices.push_back(static_cast<int>(spot - _rot_spots));
    return indices;
}

// Returns the position of the first difference between two orders, or -1.
int FirstDifference(const std::vector<int> &a, const std::vector<int> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (a[i] != b[i])
            return static_cast<int>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

} // namespace

// The grouped sort must leave every spot where the exchange sort leaves it, ties included.
// Depths come from ranges narrow enough for long runs of ties and wide enough for several
// counting passes, and from orders that pass many runs at once (descending, sawtooth).
TEST(DepthOrderGroups, MatchesTheExchangeSort)
{
    std::mt19937 random(20261223);
    auto uniform = [&random](int64_t lo, int64_t hi) {
        return std::function<int32_t(int32_t)>([&random, lo, hi](int32_t) {
            return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(random));
        });
    };
    struct Case {
        const char *name;
        std::function<int32_t(int32_t)> depthOf; // depth of spot i
        int trials;
    };
    const Case cases[] = {
        {"all equal", [](int32_t) { return 7; }, 1},
        {"two depths", uniform(0, 1), 30},
        {"three depths around 0", uniform(-1, 1), 30},
        {"five depths", uniform(0, 4), 30},
        {"sixteen depths", uniform(-3, 12), 30},
        {"the field's range", uniform(-115, 128), 30},
        {"wider than the field", uniform(-300, 300), 30},
        {"one counting pass, full", uniform(0, 2047), 10},
        {"just over one pass", uniform(0, 2048), 10},
        {"two passes", uniform(-5000, 5000), 10},
        {"any int32", uniform(INT32_MIN, INT32_MAX), 10},
        {"ties at the bottom", uniform(INT32_MIN, INT32_MIN + 3), 10},
        {"ties at the top", uniform(INT32_MAX - 3, INT32_MAX), 10},
        {"extremes and a few in between",
         [&random](int32_t) {
             constexpr int32_t depths[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
             return depths[std::uniform_int_distribution<int>(0, 4)(random)];
         },
         10},
        {"ascending", [](int32_t i) { return i; }, 1},
        {"descending", [](int32_t i) { return -i; }, 1},
        {"descending in pairs", [](int32_t i) { return -(i / 2); }, 1},
        {"descending runs of 40", [](int32_t i) { return -(i / 40); }, 1},
        {"sawtooth of 3", [](int32_t i) { return i % 3; }, 1},
        {"falling sawtooth of 7", [](int32_t i) { return 7 - i % 7; }, 1},
        {"one small depth late", [](int32_t i) { return i == 799 ? 0 : 5; }, 1},
        {"alternating high and low", [](int32_t i) { return i % 2 ? 1 : 5; }, 1},
        // Groups of a few spots scattered over the field, each passed by many smaller
        // arrivals: the sizes that take their order from a table and those just above.
        {"groups of about two", uniform(0, 399), 30},
        {"groups of about four", uniform(-100, 99), 30},
        {"groups of about six", uniform(0, 132), 30},
        {"groups of about eight", uniform(0, 99), 30},
        // Groups of every size from 1 to 39 (780 spots), the members of a group spread
        // over the field and the groups in a random order of depth, the last 20 spots
        // nearest; then the same with the group sizes descending.
        {"groups of every size, spread",
         [&random](int32_t i) {
             static std::vector<int32_t> depths;
             if (i == 0) {
                 depths.clear();
                 for (int32_t size = 1; size < 40; size++)
                     depths.insert(depths.end(), size, size * 7 % 40);
                 std::shuffle(depths.begin(), depths.end(), random);
             }
             return i < static_cast<int32_t>(depths.size()) ? depths[i] : 1000;
         },
         20},
        {"groups of every size, in runs",
         [](int32_t i) {
             int32_t size = 39, first = 0;
             while (size > 1 && i >= first + size) {
                 first += size;
                 size--;
             }
             return -size + (i % 3 == 0 ? 40 : 0);
         },
         1},
        {"groups of every size at the end", [](int32_t i) { return i < 780 ? 0 : -(i % 5); }, 1},
    };
    for (const Case &c : cases) {
        for (int trial = 0; trial < c.trials; trial++) {
            SCOPED_TRACE(testing::Message() << c.name << ", trial " << trial);
            for (int32_t i = 0; i < SPOT_COUNT; i++)
                _rot_spots[i] = _item{0, 0, c.depthOf(i), 0, 0};
            SortItems_C();
            const std::vector<int> expected = DrawnIndices();
            SortItemsInGroups();
            const std::vector<int> grouped = DrawnIndices();
            ASSERT_EQ(FirstDifference(grouped, expected), -1) << "first differing place";
        }
    }
}
