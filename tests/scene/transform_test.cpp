// Tests of the fixed-point rotation and of the start layout of the field.
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "scene/trig_tables.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorbel;

namespace {

class Transform : public vorbel_test::FreshModule {};

void ExpectMatrix(const int32_t (&expected)[9])
{
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rotation_matrix[i], expected[i]);
    }
}

} // namespace

TEST_F(Transform, ZeroAnglesCopyTheModelExactly)
{
    RotateAll(_item{0, 0, 0, 0, 0});
    ExpectMatrix({1024, 0, 0, 0, 1024, 0, 0, 0, 1024});
    EXPECT_EQ(std::memcmp(_rot_spots, _spots, sizeof _spots), 0);
}

TEST_F(Transform, QuarterTurnAboutYSwapsXAndZ)
{
    // cy = costable[256] = 0, sy = 1024: x' = z, z' = -x.
    BuildRotation(_item{0, 90, 0, 0, 0});
    ExpectMatrix({0, 0, 1024, 0, 1024, 0, -1024, 0, 0});
    _item out{};
    RotateItem(_item{10, 5, 20, 3, 0x123456}, out);
    EXPECT_EQ(out.x, 20);
    EXPECT_EQ(out.y, 5);
    EXPECT_EQ(out.z, -10);
    EXPECT_EQ(out.size, 3);
    EXPECT_EQ(out.color, 0x123456u);
}

TEST_F(Transform, EighthTurnAboutZTruncatesTowardZero)
{
    // sin = cos = 724 at index 128: m0 = m4 = 724, m1 = -724, m3 = 724.
    BuildRotation(_item{0, 0, 45, 0, 0});
    ExpectMatrix({724, -724, 0, 724, 724, 0, 0, 0, 1024});
    _item out{};
    // x' = (-3 * 724 + 2 * -724) / 1024 = -3620 / 1024 = -3.53 -> -3 (a floor would give -4);
    // y' = (-3 * 724 + 2 * 724) / 1024 = -724 / 1024 -> 0 (a floor would give -1).
    RotateItem(_item{-3, 2, 7, 0, 0}, out);
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 7);
}

TEST_F(Transform, CombinedAnglesKeepTheirTruncationPoints)
{
    // Angles 30, 60, 45: indices 85, 170, 128; cx 887, sx 510, cy 515, sy 884, cz = sz = 724.
    // Worked through the truncated products: t1 = 364, t2 = 440, t3 = 364;
    // m0 = 364 - T(440 * 724) = 364 - 311 = 53, m1 = T(-642188) = -627,
    // m2 = T(640016 + 185640) = 806, m3 = T(318560) + 364 = 675, m4 = 627,
    // m5 = T(640016 - 185640) = 443, m6 = T(-784108) = -765, m7 = 510, m8 = T(456805) = 446.
    InitializeMathTables(1024);
    ASSERT_EQ(costable[85], 887);
    ASSERT_EQ(sintable[85], 510);
    ASSERT_EQ(costable[170], 515);
    ASSERT_EQ(sintable[170], 884);
    BuildRotation(_item{30, 60, 45, 0, 0});
    ExpectMatrix({53, -627, 806, 675, 627, 443, -765, 510, 446});
}

TEST_F(Transform, StartLayoutHasTwoRowsInTwentySlices)
{
    struct Case {
        int index;
        _item spot;
    };
    const Case cases[] = {
        {0, {-128, 35, 128, 1, 0xFF0000}},   {19, {115, 35, 128, 1, 0xFF0000}},
        {20, {-128, -35, 128, 1, 0x0000FF}}, {40, {-128, 35, 116, 1, 0xFF0000}},
        {419, {115, 35, 0, 1, 0xFF0000}},    {799, {115, -35, -115, 1, 0x0000FF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(_spots[c.index].x, c.spot.x);
        EXPECT_EQ(_spots[c.index].y, c.spot.y);
        EXPECT_EQ(_spots[c.index].z, c.spot.z);
        EXPECT_EQ(_spots[c.index].size, c.spot.size);
        EXPECT_EQ(_spots[c.index].color, c.spot.color);
    }
    const int32_t depths[SLICE_COUNT] = {128, 116, 103, 90,  77,  64,  52,  39,  26,   13,
                                         0,   -12, -25, -38, -51, -64, -76, -89, -102, -115};
    const int32_t columns[COLUMN_COUNT] = {-128, -116, -103, -90, -77, -64, -52, -39, -26, -13,
                                           0,    12,   25,   38,  51,  64,  76,  89,  102, 115};
    for (int i = 0; i < SPOT_COUNT; i++) {
        EXPECT_EQ(_spots[i].z, depths[i / 40]);
        EXPECT_EQ(_spots[i].x, columns[i % 20]);
    }
    EXPECT_EQ(_rot.x, 0);
    EXPECT_EQ(_rot.y, 0);
    EXPECT_EQ(_rot.z, 0);
}
