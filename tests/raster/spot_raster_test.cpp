// Tests of the spot rasteriser: projection, coverage, both pixel rules and frame clipping.
#include "raster/blend_maps.h"
#include "raster/frame_target.h"
#include "raster/spot_raster.h"
#include "tests/support/draw_paths.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace vorbel;

namespace {

constexpr uint32_t HOST_PIXEL = 0x5A123456; // what the host left, top byte included

// A frame buffer with pitch padding, filled with the host's value.
struct Frame {
    int width, height, pitch;
    std::vector<uint32_t> pixels;
    Frame(int w, int h, int p, uint32_t fill = HOST_PIXEL)
        : width(w), height(h), pitch(p), pixels(static_cast<size_t>(p) * h, fill)
    {
        RecordFrameTarget(pixels.data(), w, h, p);
    }
    // Pixel at (column, row) relative to the middle of the frame.
    uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(width / 2 + x) +
                      static_cast<size_t>(height / 2 + y) * pitch];
    }
};

_item Spot(int32_t x, int32_t y, int32_t z, int32_t size, uint32_t color)
{
    return _item{x, y, z, size, color};
}

// An independent, unclipped model of the rasteriser: visits every row and column of the
// square plus its margin, keeps the coverage of every column, skips pixels off the frame.
void DrawReference(const _item &s, std::vector<uint32_t> &video, int width, int height, int pitch,
                   bool blocky)
{
    if (s.z > 255)
        return;
    const int64_t d = 256 - s.z, half = s.size / 2, scale = (int64_t(width) + height) / 2;
    const int64_t x0 = (s.x - half) * 262144 / d, y0 = (s.y - half) * 262144 / d;
    const int64_t x1 = (s.x + s.size - half) * 262144 / d;
    const int64_t y1 = (s.y + s.size - half) * 262144 / d;
    const int64_t px0 = x0 * scale / 262144 - 1, py0 = y0 * scale / 262144 - 1;
    const int64_t px1 = x1 * scale / 262144 + 1, py1 = y1 * scale / 262144 + 1;
    auto cover = [&](int64_t lo, int64_t hi, int64_t cell) -> int64_t {
        const int64_t cLo = cell * 262144 / scale, cHi = (cell * 262144 + 262144) / scale;
        if (cLo > hi || cHi < lo)
            return 0;
        const int64_t l = std::max(lo, cLo), h = std::min(hi, cHi);
        if (cHi - cLo <= 1)
            return 0;
        if (cHi - cLo <= h - l)
            return 1024;
        return (h - l) * 1024 / (cHi - cLo);
    };
    for (int64_t y = py0; y < py1; y++) {
        const int64_t row = y + height / 2;
        if (row < 0 || row >= height)
            continue;
        const int64_t rowCov = cover(y0, y1, y);
        for (int64_t x = px0; x <= px1; x++) {
            const int64_t column = x + width / 2;
            if (column < 0 || column >= width)
                continue;
            const int64_t shade = cover(x0, x1, x) * rowCov * 255 / (1 << 20);
            uint32_t &p = video[static_cast<size_t>(column + row * pitch)];
            uint32_t out = 0;
            for (int b = 0; b < 32; b += 8) {
                const uint32_t c = (s.color >> b) & 0xFF, old = (p >> b) & 0xFF;
                const uint32_t scaled = uint32_t(shade) * c / 256;
                const uint32_t v = blocky ? (shade >= 253 ? c : scaled)
                                          : std::min<uint32_t>(255, old + scaled / 4);
                out |= v << b;
            }
            p = out;
        }
    }
}

// Every pixel check runs on each draw path.
class SpotRaster : public vorbel_test::FreshModuleOnPath {};

} // namespace

TEST(SpanCoverage, WorkedCases)
{
    struct Case {
        int64_t lo, hi, cellLo, cellHi;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 100, 200, 300, 0},      // cell after the span
        {400, 500, 200, 300, 0},    // cell before the span
        {0, 1000, 10, 11, 0},       // a cell of one unit counts as uncovered
        {0, 1000, 10, 20, 1024},    // cell inside the span
        {15, 1000, 10, 20, 512},    // half covered
        {-5, 12, 10, 20, 204},      // 2/10 covered, truncated
        {-100, -20, -30, -10, 512}, // negative positions
        {300, 400, 200, 300, 0},    // touching at one point covers nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lo << ".." << c.hi << " in " << c.cellLo << ".." << c.cellHi);
        EXPECT_EQ(SpanCoverage(1024, c.lo, c.hi, c.cellLo, c.cellHi), c.expected);
    }
}

TEST_P(SpotRaster, BlockySize7SpotAt640x480)
{
    UseSwitches(1, 0, 1);
    Frame frame(640, 480, 640);
    const _item s = Spot(0, 0, 0, 7, 0xFF8040);
    DrawItem(&s);

    int exact = 0;
    for (int y = -8; y <= 9; y++) {
        for (int x = -8; x <= 10; x++) {
            SCOPED_TRACE(testing::Message() << "column " << x << " row " << y);
            const uint32_t p = frame.at(x, y);
            const bool visited = x >= -7 && x <= 9 && y >= -7 && y <= 8;
            if (!visited) {
                EXPECT_EQ(p, HOST_PIXEL);
            } else if (x == 9) {
                EXPECT_EQ(p, 0u); // the inclusive last column has no coverage
            } else if (x >= -6 && x <= 7 && y >= -6 && y <= 7) {
                EXPECT_EQ(p, 0xFF8040u);
                exact++;
            } else {
                EXPECT_NE(p, 0u); // partly covered edges
                EXPECT_NE(p, 0xFF8040u);
                EXPECT_EQ(p >> 24, 0u);
            }
        }
    }
    EXPECT_EQ(exact, 196);
    EXPECT_EQ(frame.at(-7, -7), 0x4F2814u); // shade 80
}

TEST_P(SpotRaster, GlowSize7SpotAt640x480OnBlack)
{
    UseSwitches(0, 0, 1);
    Frame frame(640, 480, 640, 0);
    const _item s = Spot(0, 0, 0, 7, 0xFF8040);
    DrawItem(&s);
    for (int y = -6; y <= 7; y++) {
        for (int x = -6; x <= 7; x++)
            ASSERT_EQ(frame.at(x, y), 0x3F1F0Fu) << x << "," << y;
    }
    EXPECT_EQ(frame.at(-7, -7), 0x130A05u);
    EXPECT_EQ(frame.at(9, 0), 0u);
    EXPECT_EQ(frame.at(-8, 0), 0u);
}

TEST_P(SpotRaster, GlowSaturatesAndKeepsTheTopByte)
{
    UseSwitches(0, 0, 1);
    Frame frame(64, 48, 64, 0x7FF0F010);
    const _item s = Spot(0, 0, 200, 7, 0xFF8040);
    for (int i = 0; i < 3; i++)
        DrawItem(&s);
    // A fully covered pixel gains 63, 31 and 15 per pass: red and green clamp at 255, blue
    // climbs from 0x10 by 45.
    EXPECT_EQ(frame.at(0, 0), 0x7FFFFF3Du);
}

TEST_P(SpotRaster, DepthAndSizeLimits)
{
    for (int blocky = 0; blocky <= 1; blocky++) {
        SCOPED_TRACE(blocky ? "blocky" : "glow");
        UseSwitches(blocky, 0, 1);
        Frame frame(320, 240, 320);
        const _item behind = Spot(0, 0, 256, 7, 0xFFFFFF);
        DrawItem(&behind);
        EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), HOST_PIXEL),
                  static_cast<long>(frame.pixels.size()));

        // Size 0 covers nothing: glow leaves the frame alone, Blocky paints a black patch of
        // three columns by two rows (the margins around an empty square).
        const _item empty = Spot(0, 0, 0, 0, 0xFFFFFF);
        DrawItem(&empty);
        const long black = std::count(frame.pixels.begin(), frame.pixels.end(), 0u);
        EXPECT_EQ(black, blocky ? 6 : 0);
    }
}

TEST_P(SpotRaster, NearestSpotIsLargest)
{
    // z = 255 projects with distance 1: a size-1 spot at the middle spans scale (150) pixels
    // to the right and down, so it fills the whole lower right quarter of a 200x100 frame.
    UseSwitches(1, 0, 1);
    Frame frame(200, 100, 200);
    const _item s = Spot(0, 0, 255, 1, 0x00FF00);
    DrawItem(&s);
    const long green = std::count(frame.pixels.begin(), frame.pixels.end(), 0x00FF00u);
    EXPECT_EQ(green, 100 * 50);
    EXPECT_EQ(frame.at(0, 0), 0x00FF00u);
    EXPECT_EQ(frame.at(-1, 10), 0u); // margin column
    EXPECT_EQ(frame.at(10, -1), 0u); // margin row
    EXPECT_EQ(frame.at(-2, 10), HOST_PIXEL);
}

TEST_P(SpotRaster, ClipsAtEveryFrameEdge)
{
    // Spots straddling each edge and corner, in frames with padded rows: what lies inside
    // equals the unclipped model, and the padding keeps the host's value.
    struct Case {
        int x, y;
    };
    const Case places[] = {{-100, 0}, {100, 0}, {0, -70}, {0, 70}, {-100, -70}, {100, 70}};
    for (int blocky = 0; blocky <= 1; blocky++) {
        for (const Case &c : places) {
            SCOPED_TRACE(testing::Message() << blocky << " at " << c.x << "," << c.y);
            UseSwitches(blocky, 0, 1);
            Frame frame(161, 99, 170);
            std::vector<uint32_t> expected = frame.pixels;
            const _item s = Spot(c.x, c.y, 60, 7, 0x80C0FF);
            DrawItem(&s);
            DrawReference(s, expected, 161, 99, 170, blocky);
            EXPECT_EQ(frame.pixels, expected);
            for (int r = 0; r < 99; r++) {
                for (int p = 161; p < 170; p++)
                    ASSERT_EQ(frame.pixels[r * 170 + p], HOST_PIXEL);
            }
        }
    }
}

TEST_P(SpotRaster, SpansWiderThan256ColumnsDrawWhole)
{
    // Size 7 at distance 19 in a 1920x1080 frame spans over 500 columns; a spot near the
    // viewer in 4K spans thousands. Every column is drawn as if coverage had room for all.
    struct Case {
        int width, height;
        _item s;
    };
    const Case cases[] = {
        {1920, 1080, Spot(-3, -3, 237, 7, 0xFFFFFF)},
        {1920, 1080, Spot(-200, 10, 230, 7, 0x4080FF)},
        {3840, 2160, Spot(1, 2, 250, 7, 0xC08040)},
        {700, 700, Spot(0, 0, 237, 7, 0x102030)},
    };
    for (int blocky = 0; blocky <= 1; blocky++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << blocky << " " << c.width << "x" << c.height);
            UseSwitches(blocky, 0, 1);
            Frame frame(c.width, c.height, c.width);
            std::vector<uint32_t> expected = frame.pixels;
            DrawItem(&c.s);
            DrawReference(c.s, expected, c.width, c.height, c.width, blocky);
            EXPECT_TRUE(frame.pixels == expected);
        }
    }
}

TEST_P(SpotRaster, ExtremeFrameShapesStayExact)
{
    // Very wide or very tall frames give scales far beyond 32-bit products; the drawing still
    // equals the exact model and stays inside the buffer.
    struct Case {
        int width, height;
    };
    const Case shapes[] = {{60000, 4}, {4, 60000}, {1, 1}, {1, 2}, {2, 1}, {30001, 3}};
    for (int blocky = 0; blocky <= 1; blocky++) {
        for (const Case &c : shapes) {
            SCOPED_TRACE(testing::Message() << blocky << " " << c.width << "x" << c.height);
            UseSwitches(blocky, 0, 1);
            Frame frame(c.width, c.height, c.width);
            std::vector<uint32_t> expected = frame.pixels;
            const _item spots[] = {Spot(0, 0, 0, 7, 0xFFFFFF), Spot(-120, 30, -100, 3, 0xFF0000),
                                   Spot(100, -40, 250, 5, 0x00FF00)};
            for (const _item &s : spots) {
                DrawItem(&s);
                DrawReference(s, expected, c.width, c.height, c.width, blocky);
            }
            EXPECT_TRUE(frame.pixels == expected);
        }
    }
}

#ifndef _WIN32
TEST_P(SpotRaster, FramesOfTwoBillionPixelsAcross)
{
    // width INT_MAX: the scale is 2^30, so a pixel cell is narrower than one screen unit and
    // has no coverage; a far spot still visits some 8000 columns. The buffer is mapped
    // sparsely: only the pages the spot touches are ever backed.
    if (sizeof(void *) < 8)
        GTEST_SKIP() << "a frame of 2^31 pixels needs a 64-bit address space";
    const size_t pixels = static_cast<size_t>(INT32_MAX);
    void *mapped = mmap(nullptr, pixels * 4, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        GTEST_SKIP() << "cannot map a sparse frame of 8 GiB";
    uint32_t *video = static_cast<uint32_t *>(mapped);
    const int64_t middle = INT32_MAX / 2;
    for (int blocky = 0; blocky <= 1; blocky++) {
        SCOPED_TRACE(blocky ? "blocky" : "glow");
        UseSwitches(blocky, 0, 1);
        for (int64_t x = -2; x <= 8200; x++)
            video[middle + x] = HOST_PIXEL;
        RecordFrameTarget(video, INT32_MAX, 1, INT32_MAX);
        // d = 100256: X1 = 262144 / 100256 = 2, px1 = 2 * 2^30 / 2^18 + 1 = 8193.
        const _item s = Spot(0, 0, -100000, 1, 0xFFFFFF);
        DrawItem(&s);
        EXPECT_EQ(video[middle - 2], HOST_PIXEL);
        EXPECT_EQ(video[middle - 1], blocky ? 0u : HOST_PIXEL);
        EXPECT_EQ(video[middle + 8193], blocky ? 0u : HOST_PIXEL);
        EXPECT_EQ(video[middle + 8194], HOST_PIXEL);
    }
    munmap(mapped, pixels * 4);
}
#endif

VORBEL_ON_EACH_DRAW_PATH(SpotRaster);
