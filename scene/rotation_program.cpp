// scene/rotation_program.cpp - the rotation choreography.
// The product of the two channels' spectral peaks accumulates as energy; every 15000 units
// buy one whole step of the program, which changes the stored angles for good. What is left
// over is shown as a fraction of the next step in this frame only, so the motion is smooth
// even when whole steps are rare. Owns the energy, the program counter and _rot_hold; none
// of them is reset by initialisation.
#include "scene/rotation_program.h"

#include "scene/transform.h"
#include "scene/waveform_history.h"

namespace vorbel {

int32_t energy = 0;
int32_t program_counter = 0;
_item _rot_hold;

// Degrees added to the x, y and z angles per whole step, one row per 90 steps.
struct ProgramRow {
    int32_t dx, dy, dz;
};

constexpr int32_t END_MARKER = -10; // dx of the row after the last; sends the program to row 0

constexpr ProgramRow rotation_program[PROGRAM_ROWS + 1] = {
    {0, 0, 0},
    {0, 2, 0},
    {0, 0, 1},
    {1, 0, 1},
    {-1, 0, 0},
    {0, 1, -2},
    {0, 1, 0},
    {0, 0, 0},
    {0, 1, 0},
    {0, 0, 0},
    {0, 0, 1},
    {1, 0, 0},
    {1, 1, 0},
    {0, -1, 0},
    {0, 0, -1},
    {1, 0, -1},
    {1, 1, 0},
    {0, 0, 1},
    {0, 0, 0},
    {0, -1, 0},
    {1, 0, -1},
    {-2, 0, 1},
    {1, -2, 0},
    {0, 1, 2},
    {0, -3, 4},
    {0, 2, 7},
    {0, 1, 3},
    {0, 0, 1},
    {END_MARKER, END_MARKER, END_MARKER},
};

// Starts the cycle again at row 0 once the counter has run onto the end marker.
static void RestartCycleAfterLastRow()
{
    if (rotation_program[program_counter / STEPS_PER_ROW].dx == END_MARKER)
        program_counter = 0;
}

// Returns the row the next whole step uses; the cycle must have been restarted if due.
static const ProgramRow &RowInForce()
{
    return rotation_program[program_counter / STEPS_PER_ROW];
}

// Stored angles are kept within one turn by WrapAngle. Only the angle modulo 360 reaches the
// tables, so every displayed frame is the same as with the angle left to grow, and it never
// overflows.
static void TakeWholeSteps(int32_t steps)
{
    for (int32_t n = 0; n < steps; n++) {
        RestartCycleAfterLastRow();
        const ProgramRow &row = RowInForce();
        _rot.x = WrapAngle(_rot.x + row.dx);
        _rot.y = WrapAngle(_rot.y + row.dy);
        _rot.z = WrapAngle(_rot.z + row.dz);
        program_counter += 1;
    }
}

void AdvanceRotation()
{
    energy += peak[0] * peak[1];
    int32_t steps = 0;
    // NOTE: strictly more than one step's worth; energy of exactly 15000 waits for the next
    // frame and shows meanwhile as a whole fractional step.
    while (energy > ENERGY_PER_STEP) {
        energy -= ENERGY_PER_STEP;
        steps += 1;
    }
    TakeWholeSteps(steps);
    _rot_hold = _rot;

    // The end test runs even when no whole step was taken, so the fraction never reads the
    // end marker. A stored angle (0..359) plus a fraction of at most 7 degrees needs one turn
    // added or taken off at most, which is all the wrap does here.
    RestartCycleAfterLastRow();
    const ProgramRow &next = RowInForce();
    _rot.x = WrapAngle(_rot.x + (next.dx * energy) / ENERGY_PER_STEP);
    _rot.y = WrapAngle(_rot.y + (next.dy * energy) / ENERGY_PER_STEP);
    _rot.z = WrapAngle(_rot.z + (next.dz * energy) / ENERGY_PER_STEP);
}

void RestoreAngles()
{
    _rot = _rot_hold;
}

void ResetRotationProgram()
{
    energy = 0;
    program_counter = 0;
    _rot_hold = _item{};
}

} // namespace vorbel
