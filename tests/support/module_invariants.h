// tests/support/module_invariants.h - the ranges the module's counters keep between frames.
// Every counter the frame sequence carries from one frame to the next stays in a fixed range
// however long the module runs and whatever the audio, the frames and the switches are; the
// frame fuzz target and the soak program check them after every call.
#pragma once

#include "scene/rotation_program.h"
#include "scene/slice_color.h"
#include "scene/spot_field.h"
#include "scene/trig_tables.h"
#include "scene/waveform_history.h"

namespace vorbel_test {

constexpr int32_t PROGRAM_STEPS = vorbel::PROGRAM_ROWS * vorbel::STEPS_PER_ROW; // 2520
constexpr int32_t SWAY_PHASE_GRAIN = 4; // the phase moves by 20 in a table of 1024
constexpr int32_t LEVEL_MAX = 255;      // the largest spectrum byte

// Returns the first counter outside its range (nullptr when all are in range). Between frames
// the stored angles equal the saved ones; only svis3_Initialize sets the stored ones apart, so
// afterFrame says whether the last call was a frame.
inline const char *FindCounterOutOfRange(bool afterFrame)
{
    using namespace vorbel;
    if (program_counter < 0 || program_counter >= PROGRAM_STEPS)
        return "program counter outside 0..2519";
    if (energy < 0 || energy > ENERGY_PER_STEP)
        return "energy outside 0..15000";
    if (hue_pos < 0 || hue_pos >= HUE_STEPS)
        return "hue position outside 0..767";
    if (sway_phase < 0 || sway_phase >= TRIG_TABLE_SIZE || sway_phase % SWAY_PHASE_GRAIN != 0)
        return "sway phase outside 0..1023 or not a multiple of 4";
    if (decay_tick < 0 || decay_tick > 1)
        return "decay tick outside 0..1";
    for (int c = 0; c < 2; c++) {
        if (peak_max[c] < 1 || peak_max[c] > LEVEL_MAX)
            return "peak maximum outside 1..255";
        if (peak[c] < 1 || peak[c] > peak_max[c])
            return "peak outside 1..its maximum";
    }
    const int32_t angles[3] = {_rot.x, _rot.y, _rot.z};
    for (int32_t angle : angles) {
        if (angle < 0 || angle >= 360)
            return "stored angle outside 0..359";
    }
    if (afterFrame && (_rot.x != _rot_hold.x || _rot.y != _rot_hold.y || _rot.z != _rot_hold.z))
        return "stored angles differ from the saved ones after a frame";
    return nullptr;
}

} // namespace vorbel_test
