// Tests of the exact division by multiplication, over every dividend and divisor the band
// drawer feeds it, and of the colour scaling it uses in place of percentage_map.
#include "raster/blend_maps.h"
#include "raster/reciprocal.h"
#include "raster/spot_runs.h"
#include "raster/spot_square.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vorbel;

TEST(Reciprocal, ProjectsEveryTabledCornerExactly)
{
    // Every distance of the table and every corner coordinate below the limit: the dividend
    // is the coordinate times 2^18.
    for (uint32_t d = 1; d < static_cast<uint32_t>(TABLED_DISTANCES); d++) {
        const Reciprocal r = ReciprocalOf(d, PROJECTION_DIVIDEND_BITS);
        for (uint32_t c = 0; c < static_cast<uint32_t>(TABLED_COORDINATE_LIMIT); c++) {
            const uint32_t n = c * static_cast<uint32_t>(PROJECTION_ONE);
            if (DivideBy(n, r) != n / d)
                FAIL() << c << " x 2^18 / " << d;
        }
    }
}

TEST(Reciprocal, DividesEveryPartialCoverageExactly)
{
    // Every tabled cell width and every number of covered units short of the whole cell: the
    // dividend is the covered units times 1024.
    for (uint32_t w = 2; w <= static_cast<uint32_t>(WIDEST_TABLED_CELL); w++) {
        const Reciprocal r = ReciprocalOf(w, COVERAGE_DIVIDEND_BITS);
        for (uint32_t covered = 0; covered < w; covered++) {
            const uint32_t n = covered * static_cast<uint32_t>(COVERAGE_ONE);
            if (DivideBy(n, r) != n / w)
                FAIL() << covered << " x 1024 / " << w;
        }
    }
}

TEST(Reciprocal, DividesAtTheEdgesOfItsRange)
{
    // The largest dividends of the widest ranges, where a factor one too small or a shift one
    // too short would show first.
    struct Case {
        uint32_t divisor, bits;
    };
    const Case cases[] = {{1, 31},    {3, 31},    {7, 30},     {641, 30},
                          {1023, 30}, {4095, 22}, {65537, 31}, {0x7FFFFFFFu, 31}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.divisor << " below 2^" << c.bits);
        const Reciprocal r = ReciprocalOf(c.divisor, c.bits);
        const uint32_t top = static_cast<uint32_t>((uint64_t{1} << c.bits) - 1);
        for (uint32_t n = top; n > top - 5000; n--)
            ASSERT_EQ(DivideBy(n, r), n / c.divisor) << n;
        for (uint32_t k = 1; k < 5000 && uint64_t{k} * c.divisor <= top; k++) {
            ASSERT_EQ(DivideBy(k * c.divisor, r), k);
            ASSERT_EQ(DivideBy(k * c.divisor - 1, r), k - 1);
        }
    }
}

TEST(ShadeColorByProduct, MatchesPercentageMapInEveryByte)
{
    BuildBlendMaps();
    // Every shade with every byte value, the four bytes of the word carrying different values
    // so that a carry from one byte into the next shows.
    for (int32_t shade = 0; shade < 256; shade++) {
        for (uint32_t b = 0; b < 256; b++) {
            const uint32_t color = b | ((255 - b) << 8) | (((b * 7) & 0xFF) << 16) | (b << 24);
            if (ShadeColorByProduct(color, shade) != ShadeColor(color, shade))
                FAIL() << "shade " << shade << ", colour " << color;
        }
    }
}
