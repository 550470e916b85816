// raster/reciprocal.h - exact division of bounded non-negative numbers by a multiplication.
// The band drawer divides by the spot's distance and by the width of a pixel cell for every
// spot; a multiply and a shift cost a fraction of a division. For a divisor d and dividends
// n < 2^b, with l the smallest power of two not below d (d <= 2^l), shift k = b + l and
// factor m = ceil(2^k / d): m d = 2^k + e with 0 <= e < d <= 2^l, so
// n m / 2^k = n / d + n e / (d 2^k), and n e < 2^b 2^l = 2^k makes the second term less than
// 1 / d; with n = q d + r, r <= d - 1, the sum stays below q + 1, and its floor is q.
// m < 2^(b+1), so for b <= 31 it fits 32 bits and n m < 2^63 fits 64.
#pragma once

#include <cstdint>

namespace vorbel {

// A divisor as the factor and shift of an exact division by multiplication.
struct Reciprocal {
    uint32_t factor;
    uint32_t shift;
};

// Returns the reciprocal of divisor (at least 1) for dividends below 2^dividendBits (<= 31).
constexpr Reciprocal ReciprocalOf(uint32_t divisor, uint32_t dividendBits)
{
    uint32_t l = 0;
    while ((uint64_t{1} << l) < divisor)
        l++;
    const uint32_t shift = dividendBits + l;
    const uint64_t factor = ((uint64_t{1} << shift) + divisor - 1) / divisor;
    return Reciprocal{static_cast<uint32_t>(factor), shift};
}

// Returns n / divisor, truncated, for n below 2^dividendBits of the reciprocal.
inline uint32_t DivideBy(uint32_t n, Reciprocal r)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * r.factor) >> r.shift);
}

} // namespace vorbel
