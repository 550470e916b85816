// Tests of the glow row blend: the plain version against a byte-by-byte model, and every
// vector version against the plain one on all short lengths and starting alignments.
#include "platform/cpu_features.h"
#include "raster/pixel_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

using namespace vorbel;

namespace {

// The glow as one would write it byte by byte: min(255, pixel byte + glow byte).
uint32_t AddBytesModel(uint32_t pixel, uint32_t glow)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((pixel >> shift) & 0xFF) + ((glow >> shift) & 0xFF);
        result |= (sum > 255 ? 255 : sum) << shift;
    }
    return result;
}

using AddGlowRowFunction = void (*)(uint32_t *, const uint32_t *, int32_t);

struct Variant {
    const char *name;
    AddGlowRowFunction function;
};

// Returns whether this build has AVX2 routines and the CPU running the tests runs them.
bool CpuRunsAvx2()
{
    return VORBEL_AVX2_BUILT && CpuHasAvx2();
}

// The vector versions this build has and this CPU runs; the CPU running the tests is x86 with
// SSE2 or not x86.
std::vector<Variant> VectorVariants()
{
    std::vector<Variant> variants;
#if VORBEL_SSE2_BUILT
    variants.push_back({"sse2", AddGlowRow_SSE2});
#endif
#if VORBEL_AVX2_BUILT
    if (CpuRunsAvx2())
        variants.push_back({"avx2", AddGlowRow_AVX2});
#endif
    return variants;
}

} // namespace

TEST(AddGlowRow, PlainVersionSaturatesEveryBytePair)
{
    // Every pair of byte values, each pair in every byte of the word while the other bytes
    // carry other pairs, so that a carry leaking into a neighbour shows.
    std::vector<uint32_t> pixels, glows;
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t b = 0; b < 256; b++) {
            const uint32_t pixel = a | (b << 8) | ((255 - a) << 16) | (((a + b) & 0xFF) << 24);
            const uint32_t glow = b | (a << 8) | ((255 - b) << 16) | (((a * 7) & 0xFF) << 24);
            pixels.push_back(pixel);
            glows.push_back(glow);
        }
    }
    std::vector<uint32_t> blended = pixels;
    AddGlowRow_C(blended.data(), glows.data(), static_cast<int32_t>(blended.size()));
    for (size_t i = 0; i < pixels.size(); i++)
        ASSERT_EQ(blended[i], AddBytesModel(pixels[i], glows[i])) << pixels[i] << " + " << glows[i];
}

TEST(AddGlowRow, VectorVersionsMatchThePlainOne)
{
    // Lengths 0 to 40 starting at each 4-byte step of a 16-byte boundary, guard words around;
    // pixel and glow bytes drawn from values near the saturation edges and at random.
    constexpr int GUARD = 8;
    constexpr uint8_t edges[] = {0, 1, 63, 64, 127, 128, 191, 192, 254, 255};
    std::mt19937 random(31);
    auto randomByte = [&]() -> uint32_t {
        const uint32_t r = random();
        return r & 1 ? edges[(r >> 1) % 10] : (r >> 8) & 0xFF;
    };
    auto randomWord = [&]() {
        return randomByte() | randomByte() << 8 | randomByte() << 16 | randomByte() << 24;
    };
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_FALSE(VectorVariants().empty()) << "an x86 build without the SSE2 version";
#endif
    for (const Variant &variant : VectorVariants()) {
        for (int offset = 0; offset < 4; offset++) {
            for (int32_t count = 0; count <= 40; count++) {
                SCOPED_TRACE(testing::Message() << variant.name << ", " << count << " pixels, "
                                                << offset << " off 16 bytes");
                alignas(16) uint32_t pixels[GUARD + 4 + 40 + GUARD];
                alignas(16) uint32_t glows[GUARD + 4 + 40 + GUARD];
                for (uint32_t &p : pixels)
                    p = randomWord();
                for (uint32_t &g : glows)
                    g = randomWord();
                uint32_t expected[sizeof pixels / sizeof pixels[0]];
                std::copy(std::begin(pixels), std::end(pixels), expected);
                const int start = GUARD + offset;
                AddGlowRow_C(expected + start, glows + start, count);
                variant.function(pixels + start, glows + start, count);
                for (size_t i = 0; i < sizeof pixels / sizeof pixels[0]; i++)
                    ASSERT_EQ(pixels[i], expected[i]) << "word " << i;
            }
        }
    }
}

namespace {

using RowsFunction = void (*)(uint32_t *, ptrdiff_t, int32_t, const uint32_t *, int32_t, bool);

struct RowsVariant {
    const char *name;
    RowsFunction function, reference;
};

// The vector versions of the routines that draw several rows from one row of words, each
// with the plain version it must match.
std::vector<RowsVariant> RowsVariants()
{
    std::vector<RowsVariant> variants;
#if VORBEL_SSE2_BUILT
    variants.push_back({"glow sse2", AddGlowRows_SSE2, AddGlowRows_C});
    variants.push_back({"copy sse2", CopyRows_SSE2, CopyRows_C});
#endif
#if VORBEL_AVX2_BUILT
    if (CpuRunsAvx2())
        variants.push_back({"glow avx2", AddGlowRows_AVX2, AddGlowRows_C});
    if (CpuRunsAvx2())
        variants.push_back({"copy avx2", CopyRows_AVX2, CopyRows_C});
#endif
    return variants;
}

} // namespace

TEST(PixelRows, VectorRowsMatchThePlainOnes)
{
    // Every row width up to 72 pixels (the short, narrow, middle and wide kernels and their
    // edges), one to seven rows, rows starting at each 4-byte step of a 16-byte boundary with a
    // padded pitch, so that a word written outside the rows or into the padding shows; with
    // and without asking for rows ahead, against the plain version without.
    constexpr int32_t PITCH = 83, ROWS_MAX = 7, GUARD = 8, WIDEST = 72;
    constexpr size_t SIZE = GUARD + 4 + PITCH * ROWS_MAX + GUARD;
    std::mt19937 random(77);
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_FALSE(RowsVariants().empty()) << "an x86 build without the SSE2 versions";
#endif
    for (const RowsVariant &variant : RowsVariants()) {
        for (int32_t rows = 1; rows <= ROWS_MAX; rows += 3) {
            for (int offset = 0; offset < 4; offset++) {
                for (int32_t n = 0; n < 2 * WIDEST; n++) {
                    const int32_t count = n / 2 + 1;
                    const bool prefetch = n % 2 != 0;
                    SCOPED_TRACE(testing::Message()
                                 << variant.name << ", " << rows << " rows of " << count << ", "
                                 << offset << " off 16 bytes" << (prefetch ? ", prefetch" : ""));
                    alignas(16) uint32_t pixels[SIZE];
                    alignas(16) uint32_t words[WIDEST + GUARD];
                    for (uint32_t &p : pixels)
                        p = static_cast<uint32_t>(random());
                    for (uint32_t &w : words)
                        w = static_cast<uint32_t>(random());
                    uint32_t expected[SIZE];
                    std::copy(std::begin(pixels), std::end(pixels), expected);
                    const int start = GUARD + offset;
                    variant.reference(expected + start, PITCH, rows, words, count, false);
                    variant.function(pixels + start, PITCH, rows, words, count, prefetch);
                    for (size_t i = 0; i < SIZE; i++)
                        ASSERT_EQ(pixels[i], expected[i]) << "word " << i;
                }
            }
        }
    }
}
