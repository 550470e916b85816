// scene/rotation_program.h - the choreography of rotation speeds, paid for by audio energy.
#pragma once

#include "scene/spot_field.h"

#include <cstdint>

namespace vorbel {

constexpr int32_t ENERGY_PER_STEP = 15000; // energy that buys one whole step
constexpr int32_t STEPS_PER_ROW = 90;      // whole steps each row of the program lasts
constexpr int32_t PROGRAM_ROWS = 28;       // rows before the end marker

// Energy not yet spent on whole steps: 0..15000 between frames.
extern int32_t energy;
// Whole steps taken in the current cycle: 0..2519 between frames; the row is this / 90.
extern int32_t program_counter;
// The stored angles saved while the frame shows them with the fractional step added.
extern _item _rot_hold;

// Spends this frame's energy on whole steps, then adds the fractional step for display.
void AdvanceRotation();

// Puts the stored angles back, dropping this frame's fractional step and wrap.
void RestoreAngles();

// Puts the energy, the program counter and the saved angles back to their values at load.
void ResetRotationProgram();

} // namespace vorbel
