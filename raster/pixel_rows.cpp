// raster/pixel_rows.cpp - the plain versions of the row routines.
// They serve CPUs without SSE2 and the remainders of the vector versions, and are the
// reference those are tested against.
#include "raster/pixel_rows.h"

#include <cstring>

namespace vorbel {

constexpr uint32_t LOW_SEVEN_BITS = 0x7F7F7F7Fu; // of every byte
constexpr uint32_t TOP_BITS = 0x80808080u;       // bit 7 of every byte

// Returns the bytewise sum of two pixel words, each byte clamped at 255. The low seven bits
// of the bytes are added without carries between bytes; bit 7 of a byte's sum is the
// exclusive or of the two inputs' bit 7 and that carry; a byte overflowed where a carry
// leaves bit 7, and such bytes become 255.
static uint32_t AddBytesSaturating(uint32_t a, uint32_t b)
{
    const uint32_t low = (a & LOW_SEVEN_BITS) + (b & LOW_SEVEN_BITS);
    const uint32_t sum = low ^ ((a ^ b) & TOP_BITS);
    const uint32_t overflow = ((a & b) | ((a | b) & ~sum)) & TOP_BITS;
    return sum | ((overflow >> 7) * 0xFFu);
}

void AddGlowRow_C(uint32_t *pixel, const uint32_t *glow, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        pixel[i] = AddBytesSaturating(pixel[i], glow[i]);
}

void AddGlowRows_C(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *glow,
                   int32_t count, bool prefetch)
{
    for (int32_t r = 0; r < rows; r++) {
        PrefetchRowAhead(pixel + r * pitch, pitch, r, rows, count, prefetch);
        AddGlowRow_C(pixel + r * pitch, glow, count);
    }
}

void CopyRows_C(uint32_t *pixel, ptrdiff_t pitch, int32_t rows, const uint32_t *words,
                int32_t count, bool prefetch)
{
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(count);
    for (int32_t r = 0; r < rows; r++) {
        PrefetchRowAhead(pixel + r * pitch, pitch, r, rows, count, prefetch);
        std::memcpy(pixel + r * pitch, words, bytes);
    }
}

} // namespace vorbel
