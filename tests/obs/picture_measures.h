// tests/obs/picture_measures.h - what the tests measure in composited pictures.
#pragma once

#include "tests/cli/run_vorbel.h"

namespace vorbel_test {

// Returns the part of the picture from column x, width columns wide.
Picture crop(const Picture &picture, int x, int width);

// Returns the share (0..1) of pixels of b that differ from the same pixel of a.
double changed_share(const Picture &a, const Picture &b);

// Returns the share (0..1) of lit pixels whose right neighbour has exactly their colour: opaque
// squares are flat, additive glow is a gradient.
double flat_share(const Picture &picture);

} // namespace vorbel_test
