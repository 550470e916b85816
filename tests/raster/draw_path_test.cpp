// Tests of the draw paths: which one the module picks, and that every path draws exactly
// the pixels of the plain one, on frames of every shape and alignment, inside and around.
#include "platform/cpu_features.h"
#include "raster/draw_path.h"
#include "raster/frame_bands.h"
#include "raster/frame_target.h"
#include "raster/spot_raster.h"
#include "tests/support/draw_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vorbel;

namespace {

constexpr int GUARD_PIXELS = 37; // host memory before and after the frame, never to be drawn

// A frame's shape and where it lies: its first pixel offset pixels past a 16-byte boundary,
// guard pixels of host memory before and after it.
struct Placement {
    int width, height, pitch, offset;
    // Pixels from the first guard pixel to the last.
    size_t Size() const
    {
        return static_cast<size_t>(pitch) * height + 2 * GUARD_PIXELS;
    }
};

// One spot drawn at random: positions that put the square across every frame edge (half of
// them near the middle, so that flat frames are crossed too), depths from far behind to the
// viewer's own plane and beyond, any colour word.
_item RandomSpot(std::mt19937 &random)
{
    constexpr int32_t depths[] = {255, 256, 257, 254, 250, 240, 128, 0, -115, -300, -5000};
    std::uniform_int_distribution<int32_t> wide(-200, 200), near(-8, 8), size(0, 9), pick(0, 15);
    auto coordinate = [&]() { return pick(random) < 8 ? near(random) : wide(random); };
    const int32_t which = pick(random);
    const int32_t z =
        which < 11 ? depths[which] : std::uniform_int_distribution<int32_t>(-300, 255)(random);
    const int32_t x = coordinate(), y = coordinate();
    return _item{x, y, z, size(random), static_cast<uint32_t>(random())};
}

// Draws the spots on the given path, all in one call as the frame's draw pass does, into a
// frame placed in fresh memory as placement says, frame and guards starting as background;
// returns frame and guards after drawing.
std::vector<uint32_t> DrawOnPath(DrawPath path, const Placement &placement,
                                 const std::vector<uint32_t> &background,
                                 const std::vector<_item> &spots)
{
    const vorbel_test::ScopedDrawPath scoped(path);
    EXPECT_TRUE(scoped.selected) << DrawPathName(path);
    std::vector<uint32_t> memory(background.size() + 8);
    uint32_t *guarded = memory.data();
    while ((reinterpret_cast<uintptr_t>(guarded + GUARD_PIXELS) & 15) != 0)
        guarded++;
    guarded += placement.offset;
    std::copy(background.begin(), background.end(), guarded);
    RecordFrameTarget(guarded + GUARD_PIXELS, placement.width, placement.height, placement.pitch);
    std::vector<const _item *> order;
    for (const _item &s : spots)
        order.push_back(&s);
    DrawItems(order.data(), static_cast<int32_t>(order.size()));
    return std::vector<uint32_t>(guarded, guarded + background.size());
}

// Returns where two buffers first differ, as "pixel i: a vs b", or "" when they are equal.
std::string FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (a[i] != b[i])
            return testing::PrintToString(i) + ": " + testing::PrintToString(a[i]) + " vs " +
                   testing::PrintToString(b[i]);
    }
    return a.size() == b.size() ? "" : "sizes differ";
}

class DrawPaths : public vorbel_test::FreshModule {};

} // namespace

TEST_F(DrawPaths, X86BuildsPickTheirWidestVectorsAndOthersSpans)
{
    // Every x86 CPU these tests run on has SSE2 (it has been in every one since 2003); a
    // build that found none would silently test the spans path twice. Whether it has AVX2 is
    // asked of the CPU query the draw path asks too: this checks the choice made from it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
    const bool avx2 = CpuHasAvx2();
    EXPECT_EQ(BestDrawPath(), avx2 ? DrawPath::AVX2 : DrawPath::SSE2);
    EXPECT_EQ(IsDrawPathAvailable(DrawPath::AVX2), avx2);
#elif defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    EXPECT_EQ(BestDrawPath(), DrawPath::SSE2);
#else
    EXPECT_EQ(BestDrawPath(), DrawPath::SPANS);
#endif
    EXPECT_TRUE(IsDrawPathAvailable(DrawPath::PLAIN));
    EXPECT_TRUE(IsDrawPathAvailable(DrawPath::SPANS));
    std::set<std::string> names;
    for (DrawPath path : vorbel_test::AvailableDrawPaths()) {
        const vorbel_test::ScopedDrawPath scoped(path);
        EXPECT_TRUE(scoped.selected);
        EXPECT_EQ(CurrentDrawPath(), path);
        names.insert(DrawPathName(path));
    }
    EXPECT_EQ(names.size(), vorbel_test::AvailableDrawPaths().size());
}

TEST_F(DrawPaths, InitializingAgainKeepsThePathInForce)
{
    const vorbel_test::ScopedDrawPath scoped(DrawPath::PLAIN);
    svis3_Initialize();
    EXPECT_EQ(CurrentDrawPath(), DrawPath::PLAIN);
}

TEST_F(DrawPaths, EveryPathDrawsThePlainPixels)
{
    struct Shape {
        int width, height, pitch;
    };
    // Packed and padded rows, odd widths, single pixels, rows and columns, frames wider than
    // the band drawer's row of words, and frames of several bands (odd heights, squares that
    // cross band edges, a last band shorter than the others).
    const Shape shapes[] = {
        {1, 1, 1},       {2, 1, 2},         {1, 3, 5},        {3, 2, 3},         {7, 5, 7},
        {16, 9, 16},     {17, 9, 19},       {97, 61, 100},    {203, 117, 211},   {320, 240, 320},
        {641, 479, 645}, {640, 480, 640},   {33, 700, 33},    {1000, 20, 1003},  {5000, 30, 5000},
        {9000, 7, 9001}, {20000, 5, 20000}, {3840, 71, 3840}, {1921, 301, 1925}, {64, 5001, 64},
    };
    std::mt19937 random(1223);
    for (const Shape &shape : shapes) {
        for (int offset = 0; offset < 4; offset++) {
            for (int blocky = 0; blocky <= 1; blocky++) {
                SCOPED_TRACE(testing::Message()
                             << shape.width << "x" << shape.height << " pitch " << shape.pitch
                             << ", " << offset << " pixels off 16 bytes, "
                             << (blocky ? "blocky" : "glow"));
                UseSwitches(blocky, 0, 1);
                const Placement placement = {shape.width, shape.height, shape.pitch, offset};
                std::vector<uint32_t> background(placement.Size());
                for (uint32_t &pixel : background)
                    pixel = static_cast<uint32_t>(random());
                std::vector<_item> spots;
                for (int n = 0; n < 60; n++)
                    spots.push_back(RandomSpot(random));
                const std::vector<uint32_t> plain =
                    DrawOnPath(DrawPath::PLAIN, placement, background, spots);
                // The plain path itself leaves the guards and the row padding alone.
                for (size_t i = 0; i < plain.size(); i++) {
                    const ptrdiff_t inFrame = static_cast<ptrdiff_t>(i) - GUARD_PIXELS;
                    const bool drawable =
                        inFrame >= 0 &&
                        inFrame < static_cast<ptrdiff_t>(shape.pitch) * shape.height &&
                        inFrame % shape.pitch < shape.width;
                    if (!drawable) {
                        ASSERT_EQ(plain[i], background[i]) << "outside the frame at " << inFrame;
                    }
                }
                for (DrawPath path : vorbel_test::AvailableDrawPaths()) {
                    SCOPED_TRACE(DrawPathName(path));
                    EXPECT_EQ(
                        FirstDifference(DrawOnPath(path, placement, background, spots), plain), "");
                }
            }
        }
    }
}

TEST_F(DrawPaths, BandedFramesHaveSeveralBands)
{
    // The shapes of the comparison above that stand for banded frames must be cut into
    // several bands, the last one shorter, or the comparison would not cross a band edge.
    struct Shape {
        int width, height;
    };
    const Shape banded[] = {{3840, 71}, {1921, 301}, {64, 5001}};
    for (const Shape &shape : banded) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height);
        const int32_t rows = BandRowsOf(shape.width, shape.height);
        EXPECT_GE(shape.height / rows, 2);
        EXPECT_NE(shape.height % rows, 0);
    }
}

TEST_F(DrawPaths, WholeFramesOfSpotsDrawAsThePlainPath)
{
    // Far more spots than one call places at a time, large and overlapping, on frames of
    // several bands: the opaque squares must keep their order in every band.
    std::mt19937 random(8);
    std::vector<_item> spots;
    std::uniform_int_distribution<int32_t> coordinate(-60, 60), depth(-120, 200), size(0, 7);
    for (int n = 0; n < 2 * SPOT_COUNT + 17; n++)
        spots.push_back(_item{coordinate(random), coordinate(random), depth(random), size(random),
                              static_cast<uint32_t>(random()) & 0xFFFFFFu});
    for (const Placement &placement :
         {Placement{1280, 720, 1280, 0}, Placement{333, 999, 340, 3}}) {
        for (int blocky = 0; blocky <= 1; blocky++) {
            SCOPED_TRACE(testing::Message() << placement.width << "x" << placement.height << " "
                                            << (blocky ? "blocky" : "glow"));
            UseSwitches(blocky, 0, 1);
            std::vector<uint32_t> background(placement.Size());
            for (uint32_t &pixel : background)
                pixel = static_cast<uint32_t>(random());
            const std::vector<uint32_t> plain =
                DrawOnPath(DrawPath::PLAIN, placement, background, spots);
            for (DrawPath path : vorbel_test::AvailableDrawPaths()) {
                SCOPED_TRACE(DrawPathName(path));
                EXPECT_EQ(FirstDifference(DrawOnPath(path, placement, background, spots), plain),
                          "");
            }
        }
    }
}

TEST_F(DrawPaths, NarrowCellsDrawAsThePlainPath)
{
    // At scale 200000 a pixel cell is 2^18 / 200000 = 1.31 screen units: cells are one or two
    // units wide, and the one-unit cells count as uncovered, so coverage changes from cell to
    // cell through a square's inside. Far spots keep the squares a few hundred pixels wide.
    const int width = 399992, height = 8;
    std::vector<_item> spots;
    for (int32_t z : {-5000, -1000, -300, 0}) {
        for (int32_t x : {-3, 0, 2})
            spots.push_back(_item{x, x / 2, z, 7, 0xC08040u + static_cast<uint32_t>(z)});
    }
    for (int blocky = 0; blocky <= 1; blocky++) {
        SCOPED_TRACE(blocky ? "blocky" : "glow");
        UseSwitches(blocky, 0, 1);
        const Placement placement = {width, height, width, 0};
        const std::vector<uint32_t> background(placement.Size(), 0x10203040u);
        const std::vector<uint32_t> plain =
            DrawOnPath(DrawPath::PLAIN, placement, background, spots);
        // The test is only worth its time if the squares' insides show uncovered cells.
        EXPECT_GT(std::count(plain.begin(), plain.end(), blocky ? 0u : 0x10203040u), 1000);
        for (DrawPath path : vorbel_test::AvailableDrawPaths()) {
            SCOPED_TRACE(DrawPathName(path));
            EXPECT_EQ(FirstDifference(DrawOnPath(path, placement, background, spots), plain), "");
        }
    }
}
