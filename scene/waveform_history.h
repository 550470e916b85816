// scene/waveform_history.h - the waveform snapshots of the tube and the loudness measures.
#pragma once

#include "module/vorbel.h"

#include <cstdint>

namespace vorbel {

constexpr int32_t PEAK_MAX_AT_LOAD = 120;

// Sway position, an index into sintable/costable (0..1023, multiples of 4).
extern int32_t sway_phase;
// This frame's spectral peak per channel, 1..255; valid once MeasurePeaks has run.
extern int32_t peak[2];
// The slowly adapting maximum of each channel's peak, at least 1.
extern int32_t peak_max[2];
// Counts frames between two decays of peak_max: 0..1.
extern int32_t decay_tick;

// Lowers each peak maximum by one every second call, never below 1.
void DecayPeakMaxima();

// Moves the sway one step along its ellipse.
void AdvanceSwayPhase();

// Moves every slice one slice deeper and drops the oldest; the newest keeps its contents.
void ShiftHistory();

// Writes the positions of the newest slice from the waveform, swayed along the ellipse when
// seasick is true.
void WriteNewestSlice(const VisData &data, bool seasick);

// Sets the depth of every spot to that of its slice.
void ResetSliceDepths();

// Takes each channel's spectral peak and folds it into the channel's maximum.
void MeasurePeaks(const VisData &data);

// Puts the sway, the peaks, their maxima and the decay tick back to their values at load.
void ResetLoudness();

} // namespace vorbel
