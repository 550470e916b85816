// tests/support/regression_cases.h - the frame sizes and switches of the regression fixture.
// Each case starts from a freshly loaded module, switches set as given, and renders
// FIXTURE_FRAMES frames of the audio sequence onto a background that is repainted before
// every frame; tests/fixtures/frame_hashes.txt holds one hash per case and frame.
#pragma once

#include <cstdint>

namespace vorbel_test {

struct RegressionCase {
    const char *name;
    int width, height, pitch;
    int blocky, seasick, dynamicSize;
};

constexpr int FIXTURE_FRAMES = 240;

constexpr RegressionCase REGRESSION_CASES[] = {
    {"glow-640x480", 640, 480, 640, 0, 0, 1},
    {"blocky-640x480", 640, 480, 640, 1, 0, 1},
    {"glow-seasick-1280x720", 1280, 720, 1280, 0, 1, 1},
    {"blocky-seasick-steady-203x117", 203, 117, 211, 1, 1, 0},
    {"glow-steady-97x61", 97, 61, 100, 0, 0, 0},
};

// Paints the background the host leaves under frame n: dark bands that move, so the glow
// blends onto varied pixels and the padding of each row is checked too.
inline void PaintBackground(uint32_t *video, int height, int pitch, int n)
{
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < pitch; c++) {
            const uint32_t band = static_cast<uint32_t>((r + c / 3 + n) % 64);
            video[r * pitch + c] = band << 16 | (band / 2) << 8 | (63 - band);
        }
    }
}

} // namespace vorbel_test
