// scene/slice_color.h - the colours and sizes of the newest slice.
#pragma once

#include <cstdint>

namespace vorbel {

constexpr int32_t HUE_STEPS = 768; // one turn of the hue wheel: six segments of 128

// Position on the hue wheel, 0..767; row 0 takes it, row 1 the opposite hue.
extern int32_t hue_pos;

// Returns the colour 0x00RRGGBB at position p (0..767) of the hue wheel.
uint32_t HueColor(int32_t p);

// Takes the current hue and its opposite, then advances the wheel by step.
void NextColors(int32_t step, uint32_t &colorA, uint32_t &colorB);

// Gives the newest slice its colours and sizes from the loudness.
void ColorNewestSlice();

// Puts the hue wheel back to its position at load.
void ResetHue();

} // namespace vorbel
