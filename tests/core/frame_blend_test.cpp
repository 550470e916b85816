// tests/core/frame_blend_test.cpp - the frame added to a picture and the picture dimmed: a few
// pixels worked by hand, the dim of every byte at every percent against rounding computed apart
// from the code, and every version against the plain one on odd widths, 1x1, padded pitches
// and each alignment, with guard pixels around every row that must keep their values, and in
// place (the output one of the inputs).
#include "core/frame_blend.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

constexpr uint32_t GUARD = 0xA5C3E187u;
constexpr size_t GUARD_PIXELS = 9;
constexpr size_t ALIGN_PIXELS = 8; // 32 bytes, the widest vector

using AddFunction = void (*)(uint32_t *, size_t, const uint32_t *, size_t, const uint32_t *, size_t,
                             size_t, size_t);
using DimFunction = void (*)(uint32_t *, size_t, const uint32_t *, size_t, size_t, size_t,
                             unsigned);

// One version of both routines, by name; runs says whether this CPU can run it.
struct Version {
    const char *name;
    AddFunction add;
    DimFunction dim;
    bool runs;
};

std::vector<Version> Versions()
{
    return
    {
        {"plain", AddFrameToPicture_C, DimPicture_C, true},
            {"chosen", AddFrameToPicture, DimPicture, true},
#if VORBEL_FRAME_BLEND_SSE2
            {"SSE2", AddFrameToPicture_SSE2, DimPicture_SSE2, true},
#endif
#if VORBEL_FRAME_BLEND_AVX2
            {"AVX2", AddFrameToPicture_AVX2, DimPicture_AVX2, FrameBlendRunsAvx2()},
#endif
    };
}

// Rows of width pixels, pitch pixels apart, starting offset pixels past a 32-byte boundary,
// with guard pixels before the first row, after the last and in each row's padding.
struct Picture {
    Picture(size_t w, size_t h, size_t pitch_pixels, size_t offset)
        : width(w), height(h), pitch(pitch_pixels),
          words(ALIGN_PIXELS + offset + GUARD_PIXELS + pitch_pixels * h + GUARD_PIXELS, GUARD)
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(words.data() + GUARD_PIXELS);
        const size_t to_boundary = (32 - start % 32) % 32 / 4;
        base = words.data() + GUARD_PIXELS + to_boundary + offset;
    }
    // A copy has its rows at the same place in its words, whatever their alignment.
    Picture(const Picture &other)
        : width(other.width), height(other.height), pitch(other.pitch), words(other.words),
          base(words.data() + (other.base - other.words.data()))
    {
    }
    Picture &operator=(const Picture &) = delete;
    size_t pitch_bytes() const
    {
        return pitch * 4;
    }
    uint32_t &at(size_t x, size_t y)
    {
        return base[y * pitch + x];
    }
    // Fills the pixels with pseudo-random words, all four bytes, so that about half the adds
    // of two such pictures saturate.
    void fill(uint32_t seed)
    {
        for (size_t y = 0; y < height; y++)
            for (size_t x = 0; x < width; x++) {
                seed = seed * 1664525u + 1013904223u;
                at(x, y) = seed;
            }
    }
    // Returns the rows' pixels, one row after the other.
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> rows;
        for (size_t y = 0; y < height; y++)
            rows.insert(rows.end(), base + y * pitch, base + y * pitch + width);
        return rows;
    }
    // Returns whether every word outside the rows' pixels is still the guard.
    bool guards_kept() const
    {
        for (size_t i = 0; i < words.size(); i++) {
            const ptrdiff_t from_base = static_cast<ptrdiff_t>(i) - (base - words.data());
            const bool in_rows = from_base >= 0 &&
                                 static_cast<size_t>(from_base) < pitch * height &&
                                 static_cast<size_t>(from_base) % pitch < width;
            if (!in_rows && words[i] != GUARD)
                return false;
        }
        return true;
    }
    size_t width, height, pitch;
    std::vector<uint32_t> words;
    uint32_t *base = nullptr;
};

// Runs the add of one frame pixel and one picture pixel through a version, on a row of 37
// copies (whole vectors of both widths and a tail), and returns the row's pixels if they all
// agree, else a value no pixel can have.
uint32_t AddOnRow(const Version &v, uint32_t frame, uint32_t picture)
{
    constexpr size_t WIDTH = 37;
    std::vector<uint32_t> f(WIDTH, frame), p(WIDTH, picture), out(WIDTH, GUARD);
    v.add(out.data(), WIDTH * 4, f.data(), WIDTH * 4, p.data(), WIDTH * 4, WIDTH, 1);
    for (uint32_t pixel : out)
        if (pixel != out[0])
            return GUARD;
    return out[0];
}

// As AddOnRow, for the dim of one pixel.
uint32_t DimOnRow(const Version &v, uint32_t picture, unsigned dim)
{
    constexpr size_t WIDTH = 37;
    std::vector<uint32_t> p(WIDTH, picture), out(WIDTH, GUARD);
    v.dim(out.data(), WIDTH * 4, p.data(), WIDTH * 4, WIDTH, 1, dim);
    for (uint32_t pixel : out)
        if (pixel != out[0])
            return GUARD;
    return out[0];
}

TEST(FrameBlend, AddsEachColourByteSaturatingAndClearsTheFourth)
{
    struct Case {
        uint32_t frame, picture, sum;
    };
    // Worked by hand, byte by byte (R, G, B):
    const Case cases[] = {
        {0x00000000, 0x00123456, 0x00123456}, // nothing drawn: the picture
        {0x00102030, 0x00000000, 0x00102030}, // a black picture: the frame
        {0x00102030, 0x00010203, 0x00112233}, // 10+01, 20+02, 30+03
        {0x00C86432, 0x00646464, 0x00FFC896}, // 200+100 = 300 -> 255, 100+100, 50+100
        {0x00808080, 0x00808080, 0x00FFFFFF}, // 128+128 = 256 -> 255 in every byte
        {0x00FF8001, 0x00017FFF, 0x00FFFFFF}, // 255+1, 128+127 = 255, 1+255
        {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}, // 255+255 stays 255
        {0x00000000, 0xFF123456, 0x00123456}, // a decoder's 0xFF fourth byte becomes 0
        {0x7F010101, 0x81010101, 0x00020202}, // 0x7F+0x81 in the fourth byte: still 0
    };
    for (const Version &v : Versions()) {
        if (!v.runs)
            continue;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << v.name << ": " << std::hex << c.frame << " + " << c.picture);
            EXPECT_EQ(AddOnRow(v, c.frame, c.picture), c.sum);
        }
    }
}

TEST(FrameBlend, DimsEachColourByteToTheNearestHalvesUp)
{
    struct Case {
        uint32_t picture;
        unsigned dim;
        uint32_t dimmed;
    };
    // Worked by hand: v * (100 - dim) / 100, to the nearest, halves up.
    const Case cases[] = {
        {0x00C8C8C8, 0, 0x00C8C8C8},   // dim 0 keeps the picture
        {0x00FFFFFF, 100, 0x00000000}, // dim 100 is black
        {0x00FFFFFF, 250, 0x00000000}, // a dim over 100 is taken as 100
        {0x00FF0301, 50, 0x00800201},  // 127.5 -> 128, 1.5 -> 2, 0.5 -> 1
        {0x00010101, 51, 0x00000000},  // 0.49 -> 0
        {0x00FFFFFF, 1, 0x00FCFCFC},   // 252.45 -> 252
        {0x00FFFFFF, 30, 0x00B3B3B3},  // 178.5 -> 179
        {0xFF0A6432, 30, 0x00074623},  // 7, 70, 35; the fourth byte 0xFF becomes 0
        {0x00646464, 33, 0x00434343},  // exactly 67
    };
    for (const Version &v : Versions()) {
        if (!v.runs)
            continue;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << v.name << ": " << std::hex << c.picture << std::dec
                                            << " dimmed " << c.dim);
            EXPECT_EQ(DimOnRow(v, c.picture, c.dim), c.dimmed);
        }
    }
}

TEST(FrameBlend, DimsEveryByteAtEveryPercentAsRoundedArithmetic)
{
    // 256 pixels hold every byte in each colour byte, a different one in each; the model rounds
    // v * (100 - dim) / 100 to the nearest in floating point, where halves are exact.
    std::vector<uint32_t> picture(256), out(256);
    for (uint32_t i = 0; i < 256; i++)
        picture[i] = (((i + 85) & 0xFF) << 16) | (((i + 170) & 0xFF) << 8) | i | 0x5A000000u;
    for (const Version &v : Versions()) {
        if (!v.runs)
            continue;
        for (unsigned dim = 0; dim <= PICTURE_DIM_MAX; dim++) {
            SCOPED_TRACE(testing::Message() << v.name << ", dim " << dim);
            v.dim(out.data(), 256 * 4, picture.data(), 256 * 4, 256, 1, dim);
            for (size_t i = 0; i < 256; i++) {
                uint32_t expected = 0;
                for (unsigned shift = 0; shift < 24; shift += 8) {
                    const double byte = (picture[i] >> shift) & 0xFF;
                    const long rounded = std::lround(byte * (100.0 - dim) / 100.0);
                    expected |= static_cast<uint32_t>(rounded) << shift;
                }
                ASSERT_EQ(out[i], expected) << "pixel " << std::hex << picture[i];
            }
        }
    }
}

// Sizes and pitches in pixels, offsets in pixels past a 32-byte boundary.
struct Layout {
    size_t width, height;
    size_t out_pitch, frame_pitch, picture_pitch;
    size_t out_offset, frame_offset, picture_offset;
};

// The walk does the pixels before the output's first 32-byte boundary and after its last whole
// vector one at a time: the offsets and odd widths give every length of head and tail.
const Layout LAYOUTS[] = {
    {1, 1, 1, 1, 1, 0, 0, 0},             // 1x1, one long row
    {1, 1, 3, 2, 5, 1, 3, 7},             // 1x1, padded
    {3, 5, 3, 3, 3, 2, 5, 1},             // narrower than any vector, one long row
    {4, 3, 4, 4, 4, 0, 1, 2},             // one SSE2 vector a row, one long row of 12
    {7, 7, 9, 8, 11, 3, 0, 6},            // heads and tails, rows padded
    {8, 2, 8, 13, 8, 0, 0, 5},            // one AVX2 vector a row, only the frame padded
    {9, 4, 9, 9, 9, 1, 1, 1},             // one long row of 36
    {17, 6, 20, 17, 24, 0, 7, 4},         // two AVX2 vectors and a tail
    {33, 9, 40, 33, 33, 5, 2, 0},         // odd width, only the output padded
    {61, 11, 64, 61, 70, 1, 6, 3},        // odd width, all padded
    {640, 3, 640, 640, 640, 0, 0, 0},     // a common width, unpadded, aligned
    {1283, 5, 1300, 1283, 1290, 3, 1, 7}, // odd width and padding
    // Past 16 MB the output is written with streaming stores: one long row, then padded rows.
    {4099, 1030, 4099, 4099, 4099, 1, 6, 2},
    {4097, 1030, 4104, 4097, 4101, 5, 0, 3},
};

TEST(FrameBlend, FastVersionsMatchThePlainOnesAndKeepTheGuards)
{
    for (const Version &v : Versions()) {
        if (!v.runs)
            continue;
        for (const Layout &l : LAYOUTS) {
            SCOPED_TRACE(testing::Message()
                         << v.name << ": " << l.width << "x" << l.height << ", pitches "
                         << l.out_pitch << "/" << l.frame_pitch << "/" << l.picture_pitch
                         << ", offsets " << l.out_offset << "/" << l.frame_offset << "/"
                         << l.picture_offset);
            Picture frame(l.width, l.height, l.frame_pitch, l.frame_offset);
            Picture picture(l.width, l.height, l.picture_pitch, l.picture_offset);
            Picture fast(l.width, l.height, l.out_pitch, l.out_offset);
            Picture plain(l.width, l.height, l.out_pitch, l.out_offset);
            frame.fill(1);
            picture.fill(2);
            const std::vector<uint32_t> frame_words = frame.words, picture_words = picture.words;

            v.add(fast.base, fast.pitch_bytes(), frame.base, frame.pitch_bytes(), picture.base,
                  picture.pitch_bytes(), l.width, l.height);
            AddFrameToPicture_C(plain.base, plain.pitch_bytes(), frame.base, frame.pitch_bytes(),
                                picture.base, picture.pitch_bytes(), l.width, l.height);
            ASSERT_EQ(fast.pixels(), plain.pixels());
            ASSERT_TRUE(fast.guards_kept());
            ASSERT_EQ(frame.words, frame_words);
            ASSERT_EQ(picture.words, picture_words);

            for (unsigned dim : {0u, 1u, 37u, 50u, 99u, 100u}) {
                SCOPED_TRACE(testing::Message() << "dim " << dim);
                v.dim(fast.base, fast.pitch_bytes(), picture.base, picture.pitch_bytes(), l.width,
                      l.height, dim);
                DimPicture_C(plain.base, plain.pitch_bytes(), picture.base, picture.pitch_bytes(),
                             l.width, l.height, dim);
                ASSERT_EQ(fast.pixels(), plain.pixels());
                ASSERT_TRUE(fast.guards_kept());
                ASSERT_EQ(picture.words, picture_words);
                // Dim 0 is the picture with its fourth byte cleared; dim 100 is black.
                if (dim == 0 || dim == 100) {
                    std::vector<uint32_t> expected = picture.pixels();
                    for (uint32_t &pixel : expected)
                        pixel = dim == 0 ? pixel & 0x00FFFFFFu : 0u;
                    ASSERT_EQ(fast.pixels(), expected);
                }
            }
        }
    }
}

TEST(FrameBlend, WritesInPlaceOverEitherInput)
{
    const Layout l = {37, 5, 41, 41, 41, 3, 3, 3};
    for (const Version &v : Versions()) {
        if (!v.runs)
            continue;
        SCOPED_TRACE(v.name);
        Picture frame(l.width, l.height, l.frame_pitch, l.frame_offset);
        Picture picture(l.width, l.height, l.picture_pitch, l.picture_offset);
        frame.fill(3);
        picture.fill(4);
        Picture sum(frame), dimmed(frame);
        AddFrameToPicture_C(sum.base, sum.pitch_bytes(), frame.base, frame.pitch_bytes(),
                            picture.base, picture.pitch_bytes(), l.width, l.height);
        DimPicture_C(dimmed.base, dimmed.pitch_bytes(), picture.base, picture.pitch_bytes(),
                     l.width, l.height, 40);

        // Over the frame, as a host without trails adds the picture to the frame it drew.
        Picture over_frame(frame);
        v.add(over_frame.base, over_frame.pitch_bytes(), over_frame.base, over_frame.pitch_bytes(),
              picture.base, picture.pitch_bytes(), l.width, l.height);
        EXPECT_EQ(over_frame.pixels(), sum.pixels());
        EXPECT_TRUE(over_frame.guards_kept());

        Picture over_picture(picture);
        v.add(over_picture.base, over_picture.pitch_bytes(), frame.base, frame.pitch_bytes(),
              over_picture.base, over_picture.pitch_bytes(), l.width, l.height);
        EXPECT_EQ(over_picture.pixels(), sum.pixels());
        EXPECT_TRUE(over_picture.guards_kept());

        // The dim in place, as a host dims a still picture once.
        Picture dimmed_in_place(picture);
        v.dim(dimmed_in_place.base, dimmed_in_place.pitch_bytes(), dimmed_in_place.base,
              dimmed_in_place.pitch_bytes(), l.width, l.height, 40);
        EXPECT_EQ(dimmed_in_place.pixels(), dimmed.pixels());
        EXPECT_TRUE(dimmed_in_place.guards_kept());
    }
}

} // namespace
