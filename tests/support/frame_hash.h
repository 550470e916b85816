// tests/support/frame_hash.h - a fingerprint of a frame for regression checks.
// FNV-1a, 64 bits, over each pixel word's four bytes from the lowest to the highest, so the
// same frame gives the same hash on every platform and byte order. Header-only and plain
// C++ so that the Windows test host uses the very same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel_test {

constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

// Returns the hash of width x height pixels of a frame whose rows are pitch pixels apart.
inline uint64_t HashFrame(const uint32_t *video, int width, int height, int pitch)
{
    uint64_t hash = FNV_OFFSET;
    for (int r = 0; r < height; r++) {
        const uint32_t *row = video + static_cast<ptrdiff_t>(r) * pitch;
        for (int c = 0; c < width; c++) {
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (row[c] >> shift) & 0xFFu;
                hash *= FNV_PRIME;
            }
        }
    }
    return hash;
}

} // namespace vorbel_test
