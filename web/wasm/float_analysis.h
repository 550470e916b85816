// web/wasm/float_analysis.h - the VisData of one frame from two channels of float samples.
// The page's analysers hand over the newest 512 samples of each channel as floats (1.0 = full
// scale); this turns them into waveform and spectrum bytes by the rule of the native host
// (README "Audio analysis"), with an FFT of its own so that the web build needs no library.
#pragma once

#include "module/vorbel.h"

#include <cstdint>

namespace vorbel_web {

constexpr int ANALYSIS_FRAMES = 512; // samples per channel one VisData is computed from

// Fills data from 512 float samples of each channel (index 511 the newest).
void FillVisDataFromFloat(const float *left, const float *right, uint32_t hostWord, VisData *data);

} // namespace vorbel_web
