// tests/host/frame_convert_test.cpp - frames to I420: the plain version against GStreamer's
// videoconvert on random pixels for each matrix, range and siting it picks, and the fast version
// against the plain one on odd sizes, padded rows and sparse frames, with and without clearing.
#include "host/frame_convert.h"
#include "host/frame_convert_paths.h"

#include <gst/check/gstharness.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr guint8 GUARD = 0xA5;
constexpr gsize PIXEL_BYTES = 4;

// Fills bytes with a fixed pseudo-random sequence.
void fill_random(guint8 *bytes, gsize count, guint32 seed)
{
    for (gsize i = 0; i < count; i++) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (guint8)(seed >> 24);
    }
}

// The I420 planes of a frame, each row followed by padding and the plane by guard bytes.
struct Planes {
    Planes(guint width, guint height, gsize padding)
        : y_stride(width + padding), c_stride((width + 1) / 2 + padding),
          y(y_stride * height + 16, GUARD), u(c_stride * ((height + 1) / 2) + 16, GUARD),
          v(u.size(), GUARD)
    {
    }
    VorbelI420Planes view()
    {
        return {y.data(), u.data(), v.data(), y_stride, c_stride, c_stride};
    }
    gsize y_stride, c_stride;
    std::vector<guint8> y, u, v;
};

// Returns the visible bytes of one plane of a mapped frame, row after row.
std::vector<guint8> plane_bytes(const guint8 *data, gsize stride, guint width, guint height)
{
    std::vector<guint8> bytes;
    for (guint row = 0; row < height; row++)
        bytes.insert(bytes.end(), data + row * stride, data + row * stride + width);
    return bytes;
}

// Succeeds when both byte runs are equal; otherwise names the first byte that differs.
testing::AssertionResult same_bytes(const std::vector<guint8> &got, const std::vector<guint8> &want)
{
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes, expected " << want.size();
    for (gsize i = 0; i < got.size(); i++)
        if (got[i] != want[i])
            return testing::AssertionFailure()
                   << "byte " << i << " is " << int(got[i]) << ", expected " << int(want[i]);
    return testing::AssertionSuccess();
}

struct GstCase {
    guint width, height;
    const char *colorimetry; // the I420 caps' colorimetry field, or none
};

// SD and HD frames without colorimetry take BT.601 (JPEG siting) and BT.709 (MPEG2 siting);
// with colorimetry the siting is unknown, which GStreamer's converter does not co-site.
const GstCase GST_CASES[] = {
    {64, 48, nullptr},    {63, 47, nullptr},   {1, 1, nullptr},     {2, 2, nullptr},
    {3, 5, nullptr},      {17, 9, nullptr},    {1, 601, nullptr},   {2, 601, nullptr},
    {3, 600, nullptr},    {8, 578, nullptr},   {641, 577, nullptr}, {1920, 1080, nullptr},
    {33, 17, "bt601"},    {33, 1081, "bt709"}, {32, 16, "bt2020"},  {31, 9, "1:4:0:0"},
    {30, 700, "1:3:0:0"}, {29, 11, "2:5:0:0"}, {27, 13, "1:2:0:0"}, {26, 7, "1:6:0:0"},
};

// Runs one frame through videoconvert and returns its planes' visible bytes.
std::vector<std::vector<guint8>> videoconvert_planes(const std::vector<guint8> &frame,
                                                     const GstCase &c, GstVideoInfo *out_info)
{
    g_autofree gchar *in_caps = g_strdup_printf(
        "video/x-raw,format=BGRx,width=%u,height=%u,framerate=30/1", c.width, c.height);
    g_autofree gchar *out_caps = g_strdup_printf(
        "video/x-raw,format=I420,width=%u,height=%u,framerate=30/1%s%s", c.width, c.height,
        c.colorimetry ? ",colorimetry=" : "", c.colorimetry ? c.colorimetry : "");
    GstHarness *h = gst_harness_new("videoconvert");
    gst_harness_set_caps_str(h, in_caps, out_caps);
    GstCaps *caps = gst_caps_from_string(out_caps);
    EXPECT_TRUE(gst_video_info_from_caps(out_info, caps));
    gst_caps_unref(caps);

    GstBuffer *out =
        gst_harness_push_and_pull(h, gst_buffer_new_memdup(frame.data(), frame.size()));
    std::vector<std::vector<guint8>> planes;
    GstVideoFrame mapped;
    EXPECT_TRUE(gst_video_frame_map(&mapped, out_info, out, GST_MAP_READ));
    for (guint p = 0; p < 3; p++) {
        const guint pw = p == 0 ? c.width : (c.width + 1) / 2;
        const guint ph = p == 0 ? c.height : (c.height + 1) / 2;
        planes.push_back(plane_bytes((const guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&mapped, p),
                                     GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p), pw, ph));
    }
    gst_video_frame_unmap(&mapped);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
    return planes;
}

TEST(FrameConvert, PlainVersionMatchesVideoconvert)
{
    guint32 seed = 1;
    for (const GstCase &c : GST_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " colorimetry "
                                        << (c.colorimetry ? c.colorimetry : "none"));
        // Random bytes throughout, the unused fourth byte of each pixel too.
        std::vector<guint8> frame((gsize)c.width * c.height * PIXEL_BYTES);
        fill_random(frame.data(), frame.size(), seed++);
        GstVideoInfo info;
        const std::vector<std::vector<guint8>> expected = videoconvert_planes(frame, c, &info);

        VorbelYuvCoefficients coefficients;
        ASSERT_TRUE(vorbel_yuv_coefficients(&info.colorimetry, &coefficients));
        coefficients.chroma_site = info.chroma_site;
        Planes planes(c.width, c.height, 3);
        const VorbelI420Planes view = planes.view();
        vorbel_frame_to_i420_c(frame.data(), c.width * PIXEL_BYTES, c.width, c.height, &view,
                               &coefficients, FALSE);
        EXPECT_TRUE(same_bytes(plane_bytes(view.y, view.y_stride, c.width, c.height), expected[0]));
        const guint cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
        EXPECT_TRUE(same_bytes(plane_bytes(view.u, view.u_stride, cw, ch), expected[1]));
        EXPECT_TRUE(same_bytes(plane_bytes(view.v, view.v_stride, cw, ch), expected[2]));
    }
}

TEST(FrameConvert, RefusesMatricesWithoutLuma)
{
    const GstVideoColorMatrix refused[] = {GST_VIDEO_COLOR_MATRIX_RGB,
                                           GST_VIDEO_COLOR_MATRIX_UNKNOWN};
    for (GstVideoColorMatrix matrix : refused) {
        SCOPED_TRACE(matrix);
        GstVideoColorimetry colorimetry = {GST_VIDEO_COLOR_RANGE_0_255, matrix,
                                           GST_VIDEO_TRANSFER_SRGB,
                                           GST_VIDEO_COLOR_PRIMARIES_BT709};
        VorbelYuvCoefficients coefficients;
        EXPECT_FALSE(vorbel_yuv_coefficients(&colorimetry, &coefficients));
    }
}

// How much of a frame is lit.
enum class Content { Dense, Sparse, Black };

struct Layout {
    guint width, height;
    gsize row_padding; // bytes after each row of pixels
    Content content;
};

const Layout LAYOUTS[] = {
    {1, 1, 0, Content::Dense},        {1, 9, 4, Content::Dense},
    {9, 1, 0, Content::Dense},        {2, 2, 0, Content::Dense},
    {3, 5, 12, Content::Dense},       {17, 9, 0, Content::Dense},
    {17, 9, 8, Content::Sparse},      {32, 4, 0, Content::Sparse},
    {33, 3, 4, Content::Dense},       {64, 64, 0, Content::Black},
    {65, 31, 20, Content::Sparse},    {641, 361, 0, Content::Sparse},
    {641, 361, 28, Content::Dense},   {640, 360, 0, Content::Dense},
    {1280, 720, 64, Content::Sparse}, {1920, 1080, 0, Content::Sparse},
    {63, 2, 0, Content::Black},       {47, 47, 4, Content::Sparse},
    {16, 3, 0, Content::Dense},       {48, 5, 8, Content::Sparse},
    {31, 2, 0, Content::Dense},       {96, 40, 0, Content::Sparse},
};

// Fills the frame's rows (padding stays GUARD): every pixel lit, none, or sparse: lit blocks
// of 8x3 pixels, a quarter of them, and one pixel in a hundred alone, so that rows hold runs
// of black next to lit pixels at every column.
void fill_frame(std::vector<guint8> &frame, const Layout &l, gsize stride, guint32 seed)
{
    for (guint row = 0; row < l.height; row++) {
        guint8 *pixels = frame.data() + row * stride;
        fill_random(pixels, l.width * PIXEL_BYTES, seed + row);
        for (guint x = 0; x < l.width; x++) {
            guint8 *pixel = pixels + x * PIXEL_BYTES;
            const guint32 block = (x / 8 * 2654435761u) ^ (row / 3 * 40503u) ^ seed;
            const gboolean sparse_lit = (block * 2246822519u) >> 30 == 0 || pixel[3] < 3;
            const gboolean lit =
                l.content == Content::Dense || (l.content == Content::Sparse && sparse_lit);
            // Lit pixels keep a random fourth byte, which the conversion must ignore.
            if (!lit)
                std::fill(pixel, pixel + PIXEL_BYTES, 0);
        }
    }
}

// Checks that only the visible bytes of a plane were written: row padding and the bytes after
// the plane keep their guard value.
void expect_padding_kept(const std::vector<guint8> &plane, gsize stride, guint width, guint height)
{
    for (gsize i = 0; i < plane.size(); i++)
        if (i >= stride * height || i % stride >= width) {
            ASSERT_EQ(plane[i], GUARD) << "byte " << i;
        }
}

using ConvertFrame = void (*)(guint8 *, gsize, guint, guint, const VorbelI420Planes *,
                              const VorbelYuvCoefficients *, gboolean);

// Converts one frame both ways and compares planes and what is left of the frame.
void expect_fast_matches_plain(ConvertFrame fast_convert, const Layout &l,
                               const VorbelYuvCoefficients &co, gboolean clear, guint32 seed)
{
    const gsize stride = l.width * PIXEL_BYTES + l.row_padding;
    std::vector<guint8> frame(stride * l.height + 8, GUARD);
    fill_frame(frame, l, stride, seed);
    std::vector<guint8> plain_frame = frame, original = frame;
    Planes fast(l.width, l.height, 5), plain(l.width, l.height, 5);
    const VorbelI420Planes fast_view = fast.view(), plain_view = plain.view();
    fast_convert(frame.data(), stride, l.width, l.height, &fast_view, &co, clear);
    vorbel_frame_to_i420_c(plain_frame.data(), stride, l.width, l.height, &plain_view, &co, clear);
    ASSERT_TRUE(same_bytes(fast.y, plain.y));
    ASSERT_TRUE(same_bytes(fast.u, plain.u));
    ASSERT_TRUE(same_bytes(fast.v, plain.v));
    expect_padding_kept(fast.y, fast.y_stride, l.width, l.height);
    expect_padding_kept(fast.u, fast.c_stride, (l.width + 1) / 2, (l.height + 1) / 2);
    expect_padding_kept(fast.v, fast.c_stride, (l.width + 1) / 2, (l.height + 1) / 2);
    // The frame: its pixels zero after clearing, untouched otherwise; row padding always kept.
    for (gsize i = 0; i < frame.size(); i++) {
        const gboolean pixel = i < stride * l.height && i % stride < l.width * PIXEL_BYTES;
        const guint8 want = pixel && clear ? 0 : original[i];
        ASSERT_EQ(frame[i], want) << "byte " << i;
        ASSERT_EQ(plain_frame[i], want) << "byte " << i;
    }
}

struct Path {
    const char *name;
    ConvertFrame convert;
    gboolean runs;
};

// Converts with the version chosen for the coefficients, as the element does.
void convert_chosen(guint8 *frame, gsize stride, guint width, guint height,
                    const VorbelI420Planes *planes, const VorbelYuvCoefficients *coefficients,
                    gboolean clear)
{
    vorbel_frame_convert_choose(coefficients)(frame, stride, width, height, planes, coefficients,
                                              clear);
}

// Every version that this build has and this CPU runs, the one chosen at run time included.
std::vector<Path> fast_paths()
{
    std::vector<Path> paths = {{"chosen", convert_chosen, TRUE}};
#if VORBEL_FRAME_CONVERT_SSE2
    paths.push_back({"sse2", vorbel_frame_to_i420_sse2, TRUE});
#endif
#if VORBEL_FRAME_CONVERT_AVX2
    paths.push_back({"avx2", vorbel_frame_to_i420_avx2, vorbel_frame_convert_runs_avx2()});
#endif
    return paths;
}

TEST(FrameConvert, FastVersionsMatchThePlainOne)
{
    struct Conversion {
        const char *colorimetry;
        GstVideoChromaSite site;
        gboolean clear;
    };
    const Conversion conversions[] = {
        {"bt601", GST_VIDEO_CHROMA_SITE_JPEG, FALSE},
        {"bt601", GST_VIDEO_CHROMA_SITE_JPEG, TRUE},
        {"bt709", GST_VIDEO_CHROMA_SITE_MPEG2, FALSE},
        {"bt709", GST_VIDEO_CHROMA_SITE_MPEG2, TRUE},
        {"1:4:0:0", GST_VIDEO_CHROMA_SITE_MPEG2, TRUE},
        {"1:6:0:0", GST_VIDEO_CHROMA_SITE_UNKNOWN, TRUE},
    };
    guint32 seed = 7;
    for (const Path &path : fast_paths()) {
        if (!path.runs)
            continue;
        for (const Layout &l : LAYOUTS)
            for (const Conversion &c : conversions) {
                SCOPED_TRACE(testing::Message()
                             << path.name << " " << l.width << "x" << l.height << " padding "
                             << l.row_padding << " content " << int(l.content) << " "
                             << c.colorimetry << " site " << int(c.site)
                             << (c.clear ? " clear" : ""));
                GstVideoColorimetry colorimetry;
                ASSERT_TRUE(gst_video_colorimetry_from_string(&colorimetry, c.colorimetry));
                VorbelYuvCoefficients co;
                ASSERT_TRUE(vorbel_yuv_coefficients(&colorimetry, &co));
                co.chroma_site = c.site;
                expect_fast_matches_plain(path.convert, l, co, c.clear, seed++);
                if (testing::Test::HasFatalFailure())
                    return;
            }
    }
}

// Weights beyond 16 bits (no colour matrix has them) take the plain way in the fast versions;
// their sums clamp at 0 and 255.
TEST(FrameConvert, FastVersionsTakeWeightsBeyond16Bits)
{
    VorbelYuvCoefficients co = {{40000, -3, 9}, {-40000, 100, 7},           {5, 6, -70000}, 256,
                                32768,          GST_VIDEO_CHROMA_SITE_MPEG2};
    guint32 seed = 99;
    for (const Path &path : fast_paths()) {
        if (!path.runs)
            continue;
        SCOPED_TRACE(path.name);
        expect_fast_matches_plain(path.convert, {67, 9, 4, Content::Sparse}, co, TRUE, seed++);
    }
}

} // namespace
