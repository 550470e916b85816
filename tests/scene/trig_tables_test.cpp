// Tests of the fixed-point sine and cosine tables and of the angle-to-index mapping.
#include "scene/transform.h"
#include "scene/trig_tables.h"

#include <gtest/gtest.h>

using namespace vorbel;

namespace {

class TrigTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeMathTables(1024);
    }
};

} // namespace

TEST_F(TrigTables, HoldsTheFlooredValues)
{
    struct Case {
        int index;
        int32_t sine, cosine;
    };
    // Floored, not rounded: sin(2pi/1024) * 1024 = 6.28 gives 6, and the cosine of the
    // rounded three-quarter angle is a tiny negative number, so costable[768] is -1.
    const Case cases[] = {{0, 0, 1024},   {1, 6, 1023},    {20, 125, 1016},  {128, 724, 724},
                          {256, 1024, 0}, {512, 0, -1024}, {768, -1024, -1}, {1023, -7, 1023}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(sintable[c.index], c.sine);
        EXPECT_EQ(costable[c.index], c.cosine);
    }
}

TEST_F(TrigTables, ReachesFullScaleOnlyWhereTheFloorAllows)
{
    int sinePlus = 0, cosinePlus = 0, sineMinus = 0, cosineMinus = 0;
    for (int i = 0; i < TRIG_TABLE_SIZE; i++) {
        sinePlus += sintable[i] == 1024;
        cosinePlus += costable[i] == 1024;
        sineMinus += sintable[i] == -1024;
        cosineMinus += costable[i] == -1024;
        EXPECT_GE(sintable[i], -1024);
        EXPECT_LE(sintable[i], 1024);
    }
    EXPECT_EQ(sinePlus, 1);
    EXPECT_EQ(cosinePlus, 1);
    EXPECT_EQ(sineMinus, 15);   // entries 761..775
    EXPECT_EQ(cosineMinus, 15); // entries 505..519
    EXPECT_EQ(sintable[760], -1023);
    EXPECT_EQ(sintable[761], -1024);
    EXPECT_EQ(sintable[775], -1024);
    EXPECT_EQ(costable[505], -1024);
    EXPECT_EQ(costable[519], -1024);
}

TEST_F(TrigTables, FloorBreaksTheMirrorSymmetryByOne)
{
    for (int i = 1; i < TRIG_TABLE_SIZE; i++) {
        SCOPED_TRACE(i);
        if (i != 256 && i != 512 && i != 768) {
            EXPECT_EQ(sintable[TRIG_TABLE_SIZE - i], -sintable[i] - 1);
        }
    }
    for (int i = 0; i < TRIG_TABLE_SIZE; i++) {
        SCOPED_TRACE(i);
        if (i != 768) {
            EXPECT_EQ(costable[i], sintable[(i + 256) % TRIG_TABLE_SIZE]);
        }
    }
}

TEST(AngleIndex, MapsDegreesIntoTheTable)
{
    struct Case {
        int32_t angle, index;
    };
    const Case cases[] = {
        {0, 0},
        {1, 2},
        {90, 256},
        {359, 1021},
        {360, 0},
        {725, 14},
        {3600, 0},
        {2147483647, 361}, // 2147483647 mod 360 = 127
        // Negative angles take the index of the same direction one turn up.
        {-1, 1021},
        {-90, 768},
        {-360, 0},
        {-450, 768},
        {-180, 512},
        {-2147483647 - 1, 659}, // -2^31 mod 360 = 232 after the lift
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(AngleIndex(c.angle), c.index);
    }
}
