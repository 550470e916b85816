// scene/waveform_history.cpp - the tube of waveform snapshots and the loudness measures.
// Each frame the field moves one slice deeper, the newest slice takes its shape from 20
// samples of each channel, and the spectral peaks are measured against a slowly adapting
// maximum that the slice colours, sizes and the rotation program read. Owns the sway phase,
// the peaks, their maxima and the decay tick; none of them is reset by initialisation.
#include "scene/waveform_history.h"

#include "scene/fixed_point.h"
#include "scene/spot_field.h"
#include "scene/trig_tables.h"

#include <cstring>

namespace vorbel {

int32_t sway_phase = 0;
int32_t peak[2] = {1, 1};
int32_t peak_max[2] = {PEAK_MAX_AT_LOAD, PEAK_MAX_AT_LOAD};
int32_t decay_tick = 0;

constexpr int32_t SWAY_STEP = 20;    // table entries per frame: one ellipse in about 51 frames
constexpr int32_t SWAY_X_REACH = 48; // model units of sway across
constexpr int32_t SWAY_Y_REACH = 16; // model units of sway up and down
constexpr int32_t WAVEFORM_LENGTH = 512;
constexpr int32_t SPECTRUM_LENGTH = 256;
constexpr int32_t SAMPLE_DIVISOR = 3; // a full-scale sample moves a spot by 42 units

void DecayPeakMaxima()
{
    decay_tick += 1;
    if (decay_tick <= 1)
        return;
    decay_tick = 0;
    for (int32_t &maximum : peak_max) {
        if (maximum > 1)
            maximum -= 1;
    }
}

void AdvanceSwayPhase()
{
    sway_phase += SWAY_STEP;
    if (sway_phase >= TRIG_TABLE_SIZE)
        sway_phase -= TRIG_TABLE_SIZE;
}

void ShiftHistory()
{
    // One overlapping move of whole records; slice 0 is overwritten later in the frame.
    std::memmove(&_spots[SPOTS_PER_SLICE], &_spots[0],
                 sizeof(_item) * (SPOT_COUNT - SPOTS_PER_SLICE));
}

void WriteNewestSlice(const VisData &data, bool seasick)
{
    // The sway moves the whole newest slice by one offset; with seasick off both are 0.
    const int32_t swayX = seasick ? (sintable[sway_phase] * SWAY_X_REACH) / FIXED_ONE : 0;
    const int32_t swayY = seasick ? (costable[sway_phase] * SWAY_Y_REACH) / FIXED_ONE : 0;
    for (int32_t j = 0; j < SPOTS_PER_SLICE; j++) {
        const int32_t k = ColumnOfSpot(j);
        const int32_t row = RowOfSpot(j);
        const int32_t sample = data.waveform[row][(k * WAVEFORM_LENGTH) / COLUMN_COUNT];
        _spots[j].x = ColumnBase(k) + swayX;
        _spots[j].y = sample / SAMPLE_DIVISOR + RowRestY(row);
        _spots[j].y += swayY;
    }
}

void ResetSliceDepths()
{
    // Slice by slice, so that each slice's depth is worked out once and not for every spot.
    for (int32_t slice = 0; slice < SLICE_COUNT; slice++) {
        const int32_t depth = SliceDepth(slice);
        for (int32_t j = 0; j < SPOTS_PER_SLICE; j++)
            _spots[slice * SPOTS_PER_SLICE + j].z = depth;
    }
}

void MeasurePeaks(const VisData &data)
{
    for (int32_t c = 0; c < 2; c++) {
        int32_t highest = 1;
        for (int32_t bin = 0; bin < SPECTRUM_LENGTH; bin++) {
            if (data.spectrum[c][bin] > highest)
                highest = data.spectrum[c][bin];
        }
        peak[c] = highest;
        if (peak_max[c] < highest)
            peak_max[c] = highest;
    }
}

void ResetLoudness()
{
    sway_phase = 0;
    peak[0] = peak[1] = 1;
    peak_max[0] = peak_max[1] = PEAK_MAX_AT_LOAD;
    decay_tick = 0;
}

} // namespace vorbel
