// tests/obs/picture_measures.cpp - crops and shares of pixels measured in composited pictures.
#include "tests/obs/picture_measures.h"

#include <algorithm>
#include <cstddef>

namespace vorbel_test {

namespace {

constexpr int LIT_LEVEL = 16; // as lit_share counts: any channel above it

} // namespace

// The caller keeps x at 0 or more and x + width within picture.width, as nothing here checks it: a
// larger sum would take pixels from the next row, or run past the end on the last one.
Picture crop(const Picture &picture, int x, int width)
{
    Picture part;
    part.width = width;
    part.height = picture.height;
    for (int y = 0; y < picture.height; ++y) {
        const auto row = picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width + x;
        part.pixels.insert(part.pixels.end(), row, row + width);
    }
    return part;
}

double changed_share(const Picture &a, const Picture &b)
{
    // Pictures with different pixel counts, or an empty b, count as wholly changed; this also
    // keeps the division below from having a zero divisor.
    if (a.pixels.size() != b.pixels.size() || b.pixels.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < b.pixels.size(); ++i)
        changed += a.pixels[i] != b.pixels[i];
    return static_cast<double>(changed) / static_cast<double>(b.pixels.size());
}

double lit_level(const Picture &picture)
{
    uint64_t lit = 0, sum = 0;
    for (uint32_t pixel : picture.pixels) {
        // The top byte is ignored: 0x00102030 has the channels 16, 32 and 48, so its level is 48
        // and it counts as lit.
        const uint32_t level = std::max({pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF});
        if (level <= LIT_LEVEL)
            continue;
        ++lit;
        sum += level;
    }
    return lit ? static_cast<double>(sum) / static_cast<double>(lit) : 0.0;
}

} // namespace vorbel_test
