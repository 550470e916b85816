// tests/obs/picture_measures.h - what the tests measure in composited pictures.
#pragma once

#include "tests/cli/run_vorbel.h"

namespace vorbel_test {

// Returns the part of the picture from column x, width columns wide.
Picture crop(const Picture &picture, int x, int width);

// Returns the share (0..1) of pixels of b that differ from the same pixel of a.
double changed_share(const Picture &a, const Picture &b);

// Returns the mean level (0..255) of the brightest channel of the lit pixels, 0 when none is
// lit: opaque spots (Blocky) show their colours whole, additive glow adds a part of each.
double lit_level(const Picture &picture);

} // namespace vorbel_test
