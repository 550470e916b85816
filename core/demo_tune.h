// core/demo_tune.h - the built-in demo: a 30 s tune synthesised sample by sample in code.
// Plain C++ without GStreamer, so that the command and the page play the same tune.
#pragma once

#include <cstdint>

namespace vorbel_core {

constexpr int DEMO_RATE = 44100; // samples per second and channel
constexpr int DEMO_CHANNELS = 2; // interleaved left, right
constexpr int DEMO_BARS = 15;    // 120 beats per minute, four beats a bar: 2 s a bar
constexpr int64_t DEMO_SAMPLES_PER_BAR = 2 * DEMO_RATE;
constexpr int64_t DEMO_SAMPLES = DEMO_BARS * DEMO_SAMPLES_PER_BAR;          // 30 s per channel
constexpr int64_t DEMO_NANOSECONDS = DEMO_SAMPLES * 1000000000 / DEMO_RATE; // the tune's length
constexpr int DEMO_SILENT_BAR = 7; // the bar that is all zeros, between verse and chorus
constexpr char DEMO_TITLE[] = "vorbel demo tune"; // what play's status line calls it

// Writes count stereo sample pairs (S16, left then right) of the tune from sample index first
// on; indices past the end give silence. Each sample depends on its index alone, so any slicing
// of the tune into chunks gives the same samples.
void synthesize_demo(int64_t first, int16_t *out, int64_t count);

} // namespace vorbel_core
