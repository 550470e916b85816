// tests/host/vorbelvis_yuv_test.cpp - the vorbelvis element: I420 output: the frames of the whole
// stream, converted as videoconvert would.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

struct YuvCase {
    SegmentCase drawing;
    int width, height;
    const char *colorimetry; // nullptr: none in the caps, the default for the size
};

const YuvCase YUV_CASES[] = {
    {{"glow, default colours", "[vorbel]\nBlocky=0\n", 0, 0, 1, 0}, 72, 56, nullptr},
    {{"Blocky, BT.709, odd size", "[vorbel]\nBlocky=1\n", 0, 0, 1, 0}, 71, 55, "bt709"},
    {{"Blocky, full range", "[vorbel]\nBlocky=1\nSeasick=1\n", 0, 0, 1, 0}, 64, 48, "jpeg"},
    {{"trails", "[vorbel]\nBlocky=0\n", 150, 0, 1, 0}, 72, 56, nullptr},
    {{"trails, second of two segments", "[vorbel]\nBlocky=0\n", 150, 6, 2, 1}, 72, 56, nullptr},
    {{"trails, Blocky, first of three", "[vorbel]\nBlocky=1\n", 90, 5, 3, 0}, 33, 17, "bt709"},
};

void PrintTo(const YuvCase &c, std::ostream *out)
{
    *out << c.drawing.name;
}

class VorbelvisYuv : public testing::TestWithParam<YuvCase> {};

std::string video_caps_of(const char *format, const YuvCase &c)
{
    std::string caps = std::string("video/x-raw,format=") + format +
                       ",width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height) +
                       ",framerate=30/1";
    if (c.colorimetry != nullptr && std::string(format) == "I420")
        caps += std::string(",colorimetry=") + c.colorimetry;
    return caps;
}

// Returns the 32-bit frame converted by the reference converter into an I420 frame laid out as
// info says.
std::vector<guint8> converted(std::vector<guint8> pixels, const GstVideoInfo &info)
{
    VorbelYuvCoefficients coefficients;
    EXPECT_TRUE(vorbel_yuv_coefficients(&GST_VIDEO_INFO_COLORIMETRY(&info), &coefficients));
    coefficients.chroma_site = GST_VIDEO_INFO_CHROMA_SITE(&info);
    std::vector<guint8> out(GST_VIDEO_INFO_SIZE(&info), 0);
    VorbelI420Planes planes;
    planes.y = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    planes.u = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1);
    planes.v = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, 2);
    planes.y_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    planes.u_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 1);
    planes.v_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 2);
    const guint width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    vorbel_frame_to_i420_c(pixels.data(), width * 4, width, height, &planes, &coefficients, FALSE);
    return out;
}

// Returns the bytes of the three planes' visible parts, row after row.
std::vector<guint8> visible_planes(const std::vector<guint8> &frame, const GstVideoInfo &info)
{
    std::vector<guint8> bytes;
    for (guint plane = 0; plane < 3; plane++) {
        const gint rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
        const gint width = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
        const guint8 *data = frame.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        for (gint row = 0; row < rows; row++) {
            const guint8 *line = data + row * GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
            bytes.insert(bytes.end(), line, line + width);
        }
    }
    return bytes;
}

// With I420 downstream the element converts its frames itself: each is its 32-bit frame of the
// same number converted, in the caps' colours, with trails (drawn from the element's own copy
// of the last frame) and with segments (passed-over frames still moving the trails on).
TEST_P(VorbelvisYuv, ConvertTheFramesOfTheWholeStream)
{
    const YuvCase &c = GetParam();
    const bool segmented = c.drawing.frames != 0;
    const std::string yuv_caps = video_caps_of("I420", c);
    const auto pixels = frames_by_number(c.drawing, segmented, video_caps_of("BGRx", c));
    const auto yuv = frames_by_number(c.drawing, segmented, yuv_caps);
    GstVideoInfo info;
    GstCaps *caps = gst_caps_from_string(yuv_caps.c_str());
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    ASSERT_EQ(yuv.size(), pixels.size());
    ASSERT_GE(yuv.size(), 20u);
    for (const auto &[n, frame] : yuv) {
        ASSERT_EQ(frame.size(), GST_VIDEO_INFO_SIZE(&info));
        ASSERT_TRUE(visible_planes(frame, info) ==
                    visible_planes(converted(pixels.at(n), info), info))
            << "frame " << n << " differs";
    }
    // Frames differ from one another, or equal pictures would prove nothing.
    EXPECT_FALSE(yuv.begin()->second == yuv.rbegin()->second);
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbelvisYuv, testing::ValuesIn(YUV_CASES));

} // namespace
