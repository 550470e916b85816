// tests/core/frame_fill_test.cpp - clearing and fading frames: every version against the plain
// ones on every alignment, odd widths and padded rows, with the bytes around each row kept,
// and a fade in place (the previous frame is the frame itself), as the facade fades.
#include "core/frame_fill.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vorbel_core;

constexpr uint8_t GUARD = 0xA5;

struct Layout {
    size_t offset;    // bytes from a 16-byte boundary to the first row
    size_t row_bytes; // bytes of pixels per row
    size_t stride;    // bytes from one row to the next
    size_t rows;
};

const Layout LAYOUTS[] = {
    {0, 64, 64, 3},
    {1, 60, 60, 5},
    {4, 4, 4, 7},
    {15, 12, 20, 9},
    {3, 1, 1, 1},
    {8, 3840, 3840, 2},
    {5, 1284, 1300, 6},
    {0, 4, 32, 33},
    {12, 100, 100, 17},
    {7, 31, 48, 4},
    // Past 16 MB frames are written with streaming stores: rows one after the other, padded.
    {4, 15360, 15360, 1100},
    {9, 15360, 15424, 1100},
};

// A buffer with guard bytes before, between and after the rows.
struct Frame {
    // Rows start `offset` bytes past a 16-byte boundary, with guard bytes all around.
    explicit Frame(const Layout &l)
        : layout(l), bytes(16 + l.offset + l.stride * l.rows + 32, GUARD)
    {
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15);
        base = reinterpret_cast<uint8_t *>(aligned) + l.offset;
    }
    // The rows and the guard bytes next to them, whatever the buffer's own alignment.
    std::vector<uint8_t> around() const
    {
        return std::vector<uint8_t>(base - layout.offset, base + layout.stride * layout.rows + 16);
    }
    void fill_rows(uint32_t seed)
    {
        for (size_t r = 0; r < layout.rows; r++)
            for (size_t i = 0; i < layout.row_bytes; i++) {
                seed = seed * 1664525u + 1013904223u;
                base[r * layout.stride + i] = static_cast<uint8_t>(seed >> 24);
            }
    }
    Layout layout;
    std::vector<uint8_t> bytes;
    uint8_t *base = nullptr;
};

TEST(FrameFill, FadeKeepsTrailsOver256OfEachByte)
{
    // floor(v * t / 256), worked by hand.
    struct Case {
        uint8_t v;
        unsigned trails;
        uint8_t faded;
    };
    const Case cases[] = {{255, 255, 254}, {1, 255, 0}, {200, 128, 100}, {255, 1, 0},
                          {3, 171, 2},     {0, 200, 0}, {128, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.v) << " x " << c.trails);
        std::vector<uint8_t> in(48, c.v), out(48, 0);
        FadeFrame(out.data() + 1, 47, in.data() + 3, 45, 45, 1, c.trails);
        for (size_t i = 1; i < 46; i++)
            ASSERT_EQ(out[i], c.faded) << i;
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[46], 0);
    }
}

// One version of both routines, by name.
struct Version {
    const char *name;
    void (*clear)(uint8_t *, size_t, size_t, size_t);
    void (*fade)(uint8_t *, size_t, const uint8_t *, size_t, size_t, size_t, unsigned);
};
const Version VERSIONS[] = {
    {"chosen", ClearFrame, FadeFrame},
#if VORBEL_FRAME_FILL_SSE2
    {"SSE2", ClearFrame_SSE2, FadeFrame_SSE2},
#endif
};

TEST(FrameFill, FastVersionsMatchThePlainOnes)
{
    for (const Version &v : VERSIONS) {
        for (const Layout &l : LAYOUTS) {
            SCOPED_TRACE(testing::Message()
                         << v.name << ": offset " << l.offset << ", " << l.row_bytes
                         << " bytes a row, stride " << l.stride << ", " << l.rows << " rows");
            Frame fast(l), plain(l), previous(l);
            fast.fill_rows(1);
            plain.fill_rows(1);
            v.clear(fast.base, l.stride, l.row_bytes, l.rows);
            ClearFrame_C(plain.base, l.stride, l.row_bytes, l.rows);
            ASSERT_EQ(fast.around(), plain.around());
            for (size_t r = 0; r < l.rows; r++)
                for (size_t i = 0; i < l.row_bytes; i++)
                    ASSERT_EQ(fast.base[r * l.stride + i], 0);

            previous.fill_rows(7);
            for (unsigned trails : {1u, 96u, 128u, 255u}) {
                SCOPED_TRACE(trails);
                v.fade(fast.base, l.stride, previous.base, l.stride, l.row_bytes, l.rows, trails);
                FadeFrame_C(plain.base, l.stride, previous.base, l.stride, l.row_bytes, l.rows,
                            trails);
                ASSERT_EQ(fast.around(), plain.around());
                // In place: each byte is read before it is written.
                v.fade(fast.base, l.stride, fast.base, l.stride, l.row_bytes, l.rows, trails);
                FadeFrame_C(plain.base, l.stride, plain.base, l.stride, l.row_bytes, l.rows,
                            trails);
                ASSERT_EQ(fast.around(), plain.around());
            }
        }
    }
}

} // namespace
