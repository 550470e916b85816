// tests/support/partials_music.h - a music-like test signal given as a function of time, so
// that it can be sampled at any rate: 24 partials between 60 Hz and 5 kHz under a swell,
// different per channel, with nothing above 9 kHz (which 22.05 kHz audio could not hold).
#pragma once

#include <cmath>
#include <cstdint>

namespace vorbel_test {

// Returns one channel of the music at time t (in seconds), within -1..1.
inline double PartialsMusic(double t, int channel)
{
    constexpr double PI = 3.14159265358979323846;
    double sum = 0.0;
    uint32_t state = 2024u + static_cast<uint32_t>(channel);
    for (int k = 0; k < 24; k++) {
        state = state * 1664525u + 1013904223u;
        const double frequency = 60.0 * std::pow(5000.0 / 60.0, (state >> 8) / 16777216.0);
        const double phase = 2.0 * PI * (state & 0xFF) / 256.0;
        sum += std::sin(2.0 * PI * frequency * t + phase) / (1.0 + k);
    }
    // The partials' amplitudes add up to 3.78 at most, so the result stays within full scale.
    const double swell = 0.6 + 0.4 * std::sin(2.0 * PI * 1.7 * t);
    return 0.26 * swell * sum;
}

} // namespace vorbel_test
