// scene/slice_color.cpp - colour and size of each new slice, from the loudness.
// The hue wheel turns faster when the music is loud relative to its recent maximum; row 0
// takes the current hue and row 1 the hue half a turn away. The same loudness ratio sizes
// the spots, with a bonus for the middle columns. Owns the hue position, never reset by
// initialisation. Older slices keep their colours, so the tube shows the colour history.
#include "scene/slice_color.h"

#include "scene/spot_field.h"
#include "scene/waveform_history.h"

namespace vorbel {

int32_t hue_pos = 0;

constexpr int32_t HUE_SEGMENT_LENGTH = 128;
constexpr int32_t HUE_OPPOSITE = HUE_STEPS / 2;

// How each channel moves through a segment of the wheel.
enum ChannelMode : uint8_t { MODE_OFF = 0, MODE_RISING = 1, MODE_FULL = 2, MODE_FALLING = 3 };

// Channel modes per segment, red, green, blue: yellow -> red -> magenta -> blue -> cyan ->
// green -> yellow.
constexpr uint8_t red_modes[6] = {MODE_FULL, MODE_FULL, MODE_FALLING,
                                  MODE_OFF,  MODE_OFF,  MODE_RISING};
constexpr uint8_t green_modes[6] = {MODE_FALLING, MODE_OFF,  MODE_OFF,
                                    MODE_RISING,  MODE_FULL, MODE_FULL};
constexpr uint8_t blue_modes[6] = {MODE_OFF,  MODE_RISING,  MODE_FULL,
                                   MODE_FULL, MODE_FALLING, MODE_OFF};

constexpr int32_t STEP_RANGE = 10; // hue steps per frame when every peak is at its maximum
constexpr int32_t SIZE_RANGE = 5;  // spot size at full loudness, before the bonus

// Size bonus of the middle columns: 0 outside, 1 on columns 7, 8, 12, 13, 2 on 9..11.
constexpr int32_t SizeBonus(int32_t k)
{
    const int32_t f = ((COLUMN_COUNT / 2 - k) * 5) / 10;
    const int32_t distance = f < 0 ? -f : f;
    return 2 - (distance < 2 ? distance : 2);
}

static uint32_t ChannelLevel(uint8_t mode, int32_t f)
{
    switch (mode) {
    case MODE_OFF:
        return 0;
    case MODE_RISING:
        return static_cast<uint32_t>(2 * f);
    case MODE_FULL:
        return 255;
    default:
        return static_cast<uint32_t>(255 - 2 * f);
    }
}

uint32_t HueColor(int32_t p)
{
    const int32_t segment = p / HUE_SEGMENT_LENGTH;
    const int32_t f = p % HUE_SEGMENT_LENGTH;
    return (ChannelLevel(red_modes[segment], f) << 16) |
           (ChannelLevel(green_modes[segment], f) << 8) | ChannelLevel(blue_modes[segment], f);
}

void NextColors(int32_t step, uint32_t &colorA, uint32_t &colorB)
{
    colorA = HueColor(hue_pos);
    colorB = hue_pos + HUE_OPPOSITE < HUE_STEPS ? HueColor(hue_pos + HUE_OPPOSITE)
                                                : HueColor(hue_pos - HUE_OPPOSITE);
    hue_pos += step;
    if (hue_pos >= HUE_STEPS)
        hue_pos -= HUE_STEPS;
}

void ColorNewestSlice()
{
    const int32_t loud = peak[0] + peak[1];
    const int32_t maxsum = peak_max[0] + peak_max[1];
    uint32_t colorA = 0, colorB = 0;
    NextColors((loud * STEP_RANGE) / maxsum, colorA, colorB);

    const int32_t loudSize = (loud * SIZE_RANGE) / maxsum;
    for (int32_t j = 0; j < SPOTS_PER_SLICE; j++) {
        _spots[j].size = SizeBonus(j % COLUMN_COUNT) + loudSize;
        _spots[j].color = j < COLUMN_COUNT ? colorA : colorB;
    }
}

void ResetHue()
{
    hue_pos = 0;
}

} // namespace vorbel
