// scene/trig_tables.h - sine and cosine in fixed point (1024 = 1.0).
#pragma once

#include <cstdint>

namespace vorbel {

constexpr int TRIG_TABLE_SIZE = 1024; // entries for one full turn

extern int32_t sintable[TRIG_TABLE_SIZE]; // floor(sin(i * 2pi / 1024) * factor), -1024..1024
extern int32_t costable[TRIG_TABLE_SIZE]; // floor(cos(i * 2pi / 1024) * factor), -1024..1024

// Fills sintable and costable for one full turn, scaled by factor and floored.
void InitializeMathTables(int factor);

} // namespace vorbel
