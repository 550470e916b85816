// Tests of the rotation program: energy, whole and fractional steps, and the cycle.
#include "scene/rotation_program.h"
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "scene/waveform_history.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vorbel;

namespace {

// Degrees per whole step (dx, dy, dz) of the 28 rows of the choreography, 90 steps each.
constexpr int32_t PROGRAM_ROWS_DEG[28][3] = {
    {0, 0, 0},  {0, 2, 0},  {0, 0, 1}, {1, 0, 1},  {-1, 0, 0}, {0, 1, -2}, {0, 1, 0},
    {0, 0, 0},  {0, 1, 0},  {0, 0, 0}, {0, 0, 1},  {1, 0, 0},  {1, 1, 0},  {0, -1, 0},
    {0, 0, -1}, {1, 0, -1}, {1, 1, 0}, {0, 0, 1},  {0, 0, 0},  {0, -1, 0}, {1, 0, -1},
    {-2, 0, 1}, {1, -2, 0}, {0, 1, 2}, {0, -3, 4}, {0, 2, 7},  {0, 1, 3},  {0, 0, 1}};

// The displayed angle as the choreography defines it: one turn added or taken off at most.
int32_t WrapOnce(int32_t angle)
{
    if (angle >= 360)
        angle -= 360;
    if (angle < 0)
        angle += 360;
    return angle;
}

class RotationProgram : public vorbel_test::FreshModule {
protected:
    // Runs steps 7 and 10 of a frame with the given peaks; returns the displayed angles.
    _item Frame(int32_t peak0, int32_t peak1)
    {
        peak[0] = peak0;
        peak[1] = peak1;
        AdvanceRotation();
        const _item shown = _rot;
        RestoreAngles();
        return shown;
    }
    // The matrix the transform would build for an angle triple.
    static std::vector<int32_t> MatrixOf(int32_t x, int32_t y, int32_t z)
    {
        BuildRotation(_item{x, y, z, 0, 0});
        return std::vector<int32_t>(rotation_matrix, rotation_matrix + 9);
    }
};

} // namespace

TEST_F(RotationProgram, SilencePaysTheFirstStepAfter15000Frames)
{
    for (int frame = 1; frame <= 15000; frame++) {
        Frame(1, 1);
        ASSERT_EQ(program_counter, 0) << frame;
    }
    EXPECT_EQ(energy, 15000); // exactly one step's worth is not yet spent
    Frame(1, 1);
    EXPECT_EQ(program_counter, 1);
    EXPECT_EQ(energy, 1);
    EXPECT_EQ(_rot.x, 0); // row 0 turns nothing
    EXPECT_EQ(_rot.y, 0);
}

TEST_F(RotationProgram, LoudestFrameTakesFourStepsAndKeeps5025)
{
    Frame(255, 255);
    EXPECT_EQ(program_counter, 4);
    EXPECT_EQ(energy, 5025);
}

TEST_F(RotationProgram, SecondRowTurnsYByTwoPerStepWithSmoothFractions)
{
    program_counter = 90;
    energy = 0;
    // 7500 energy: half of the next step's 2 degrees is shown, nothing is stored.
    _item shown = Frame(100, 75);
    EXPECT_EQ(shown.y, 1);
    EXPECT_EQ(_rot.y, 0);
    EXPECT_EQ(program_counter, 90);
    // 15000 exactly: no whole step yet, the display runs one full step ahead.
    shown = Frame(100, 75);
    EXPECT_EQ(energy, 15000);
    EXPECT_EQ(shown.y, 2);
    EXPECT_EQ(_rot.y, 0);
    // One more unit pays for the step.
    shown = Frame(1, 1);
    EXPECT_EQ(program_counter, 91);
    EXPECT_EQ(_rot.y, 2);
    EXPECT_EQ(_rot_hold.y, 2);
    EXPECT_EQ(shown.y, 2);
}

TEST_F(RotationProgram, NegativeFractionsWrapIntoOneTurn)
{
    // Row 5 turns z by -2 per step: from stored z 0 a fraction of -1 shows as 359.
    program_counter = 5 * 90;
    const _item shown = Frame(100, 75); // 7500: -2 * 7500 / 15000 = -1
    EXPECT_EQ(shown.z, 359);
    EXPECT_EQ(shown.y, 0); // 1 * 7500 / 15000 truncates to 0
    EXPECT_EQ(_rot.z, 0);
}

TEST_F(RotationProgram, WholeCycleAddsItsSumsAndStartsAgain)
{
    // Two whole steps per frame (one unit of energy in hand, then 200 x 150 = 30000 per
    // frame), 1260 frames: one cycle.
    energy = 1;
    int32_t lowX = 0, lowY = 0, lowZ = 0;
    int32_t x = 0, y = 0, z = 0; // the stored angles as if they were never bounded
    for (int frame = 0; frame < 1260; frame++) {
        const int32_t before = program_counter;
        Frame(200, 150);
        // Rebuild the unbounded sums from the table of the program, row by row.
        for (int32_t step = before; step < before + 2; step++) {
            x += PROGRAM_ROWS_DEG[step / 90][0];
            y += PROGRAM_ROWS_DEG[step / 90][1];
            z += PROGRAM_ROWS_DEG[step / 90][2];
        }
        lowX = std::min(lowX, x), lowY = std::min(lowY, y), lowZ = std::min(lowZ, z);
        // The stored angles are kept within one turn and point where the sums point.
        ASSERT_EQ(MatrixOf(_rot.x, _rot.y, _rot.z), MatrixOf(x, y, z)) << frame;
        ASSERT_GE(_rot.x, 0);
        ASSERT_LT(_rot.z, 360);
    }
    // The last frame took steps 2519 and 2520; its end test already started row 0 again.
    EXPECT_EQ(program_counter, 0);
    EXPECT_EQ(x, 360);
    EXPECT_EQ(y, 360);
    EXPECT_EQ(z, 1530);
    EXPECT_EQ(_rot.x, 0);
    EXPECT_EQ(_rot.y, 0);
    EXPECT_EQ(_rot.z, 90); // 1530 mod 360
    EXPECT_GE(lowX, 0);
    EXPECT_GE(lowY, 0);
    EXPECT_GE(lowZ, -90);
    // The next step starts the program again from row 0, which turns nothing.
    Frame(200, 150);
    EXPECT_EQ(program_counter, 2);
    EXPECT_EQ(_rot.z, 90);
}

TEST_F(RotationProgram, EndOfCycleIsNoticedWithoutAWholeStep)
{
    program_counter = 2520;
    energy = 0;
    Frame(1, 1); // no whole step: the end test still runs before the fraction
    EXPECT_EQ(program_counter, 0);
}

TEST_F(RotationProgram, FractionsWrapOnceFromEveryStoredAngleInEveryRow)
{
    // Every stored angle a run can hold (0..359), every row and, for each row, energies that
    // give every fraction the row can show: the displayed angles are those of a single wrap.
    std::vector<int32_t> energies;
    for (int32_t parts = 1; parts <= 7; parts++) {
        for (int32_t k = 0; k <= parts; k++)
            energies.push_back((k * 15000 + parts - 1) / parts); // first energy showing k/parts
    }
    for (int32_t row = 0; row < 28; row++) {
        SCOPED_TRACE(row);
        const int32_t *d = PROGRAM_ROWS_DEG[row];
        for (int32_t stored = 0; stored < 360; stored++) {
            for (const int32_t e : energies) {
                program_counter = row * 90;
                energy = 0;
                _rot = _item{stored, stored, stored, 0, 0};
                const _item shown = Frame(e, 1); // e energy, never more than one step's worth
                ASSERT_EQ(program_counter, row * 90);
                ASSERT_EQ(shown.x, WrapOnce(stored + (d[0] * e) / 15000)) << stored << " " << e;
                ASSERT_EQ(shown.y, WrapOnce(stored + (d[1] * e) / 15000)) << stored << " " << e;
                ASSERT_EQ(shown.z, WrapOnce(stored + (d[2] * e) / 15000)) << stored << " " << e;
                ASSERT_EQ(_rot.x, stored);
            }
        }
    }
}
