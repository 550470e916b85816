// scene/trig_tables.cpp - sine and cosine in fixed point (1024 = 1.0).
// Filled by InitializeMathTables() when the host initialises; the transform and the sway read
// them for every frame, so no trigonometry runs per frame.
#include "scene/trig_tables.h"

#include <cmath> // std::sin, std::cos, std::floor: table building only

namespace vorbel {

int32_t sintable[TRIG_TABLE_SIZE];
int32_t costable[TRIG_TABLE_SIZE];

// The angle is built from these two constants exactly; the table values at the quarter turns
// (costable[768] = -1, not 0) depend on the angle being rounded to a double this way.
constexpr double TWO_PI = 6.283185307179586;
constexpr float ONE_OVER_TABLE_SIZE = 0.0009765625f;

void InitializeMathTables(int factor)
{
    for (int i = 0; i < TRIG_TABLE_SIZE; i++) {
        // volatile keeps the angle a true double on x87 targets, whose registers carry more
        // precision and would move the floored values at the quarter turns.
        volatile double angle = i * TWO_PI * static_cast<double>(ONE_OVER_TABLE_SIZE);
        volatile double sine = std::sin(angle) * factor;
        volatile double cosine = std::cos(angle) * factor;
        sintable[i] = static_cast<int32_t>(std::floor(sine));
        costable[i] = static_cast<int32_t>(std::floor(cosine));
    }
}

} // namespace vorbel
