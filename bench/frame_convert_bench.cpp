// Frames to I420 for the encoders: the element's conversion on each path beside GStreamer's own
// converter (the code videoconvert runs), on frames the module drew, black and random ones.
// Names: BM_FrameToI420/<path>/<content>/<width>x<height>, path plain|sse2|avx2|gstreamer,
// content drawn|black|noise. Luma and chroma as videoconvert makes them for caps without
// colorimetry; the frame is not cleared, so every round converts the same pixels.
// Run: build/release/vorbel_convert_bench --benchmark_filter=1920x1080
#include "host/frame_convert.h"
#include "host/frame_convert_paths.h"
#include "module/entry_points.h"
#include "module/settings.h"
#include "tests/support/audio_sequence.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <string>
#include <vector>

namespace {

struct FrameSize {
    int width, height;
};

constexpr FrameSize FRAME_SIZES[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

enum class Content { Drawn, Black, Noise };
constexpr const char *CONTENT_NAMES[] = {"drawn", "black", "noise"};

// Returns a frame of the given content; drawn is the module's frame after a second of the
// loud phrase, mostly black with lit spots, as the element converts it.
std::vector<guint32> make_frame(FrameSize size, Content content)
{
    std::vector<guint32> frame((gsize)size.width * size.height, 0);
    if (content == Content::Noise) {
        guint32 seed = 1;
        for (guint32 &pixel : frame) {
            seed = seed * 1664525u + 1013904223u;
            pixel = seed >> 8;
        }
    } else if (content == Content::Drawn) {
        vorbel::RestoreLoadState();
        vorbel::ApplySettings(vorbel::Settings{0, 1, 1});
        for (int k = 0; k < 60; k++) {
            VisData audio;
            vorbel_test::FillAudioFrame(vorbel_test::FRAMES_PER_PHRASE + k, audio);
            std::fill(frame.begin(), frame.end(), 0u);
            vorbel::svis3_Render(frame.data(), size.width, size.height, size.width, &audio);
        }
    }
    return frame;
}

// The I420 layout GStreamer gives a frame of this size without colorimetry.
GstVideoInfo i420_info(FrameSize size)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, size.width, size.height);
    g_autoptr(GstCaps) caps = gst_video_info_to_caps(&info);
    gst_structure_remove_fields(gst_caps_get_structure(caps, 0), "colorimetry", "chroma-site",
                                NULL);
    gst_video_info_from_caps(&info, caps);
    return info;
}

using ConvertFrame = void (*)(guint8 *, gsize, guint, guint, const VorbelI420Planes *,
                              const VorbelYuvCoefficients *, gboolean);

void ConvertFrames(benchmark::State &state, ConvertFrame convert, FrameSize size, Content content)
{
    std::vector<guint32> frame = make_frame(size, content);
    const GstVideoInfo info = i420_info(size);
    std::vector<guint8> out(info.size);
    const VorbelI420Planes planes = {out.data() + info.offset[0], out.data() + info.offset[1],
                                     out.data() + info.offset[2], (gsize)info.stride[0],
                                     (gsize)info.stride[1],       (gsize)info.stride[2]};
    VorbelYuvCoefficients coefficients;
    vorbel_yuv_coefficients(&info.colorimetry, &coefficients);
    coefficients.chroma_site = info.chroma_site;
    for (auto _ : state) {
        convert((guint8 *)frame.data(), (gsize)size.width * 4, size.width, size.height, &planes,
                &coefficients, FALSE);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void ConvertFramesInGStreamer(benchmark::State &state, FrameSize size, Content content)
{
    std::vector<guint32> frame = make_frame(size, content);
    GstVideoInfo in;
    gst_video_info_set_format(&in, GST_VIDEO_FORMAT_BGRx, size.width, size.height);
    GstVideoInfo out_info = i420_info(size);
    std::vector<guint8> out(out_info.size);
    GstVideoConverter *converter = gst_video_converter_new(&in, &out_info, nullptr);
    GstBuffer *in_buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, frame.data(), frame.size() * 4, 0,
                                    frame.size() * 4, nullptr, nullptr);
    GstBuffer *out_buffer = gst_buffer_new_wrapped_full((GstMemoryFlags)0, out.data(), out.size(),
                                                        0, out.size(), nullptr, nullptr);
    GstVideoFrame in_frame, out_frame;
    gst_video_frame_map(&in_frame, &in, in_buffer, GST_MAP_READ);
    gst_video_frame_map(&out_frame, &out_info, out_buffer, GST_MAP_WRITE);
    for (auto _ : state) {
        gst_video_converter_frame(converter, &in_frame, &out_frame);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
    gst_video_frame_unmap(&out_frame);
    gst_video_frame_unmap(&in_frame);
    gst_buffer_unref(out_buffer);
    gst_buffer_unref(in_buffer);
    gst_video_converter_free(converter);
}

// Registers every path for each size and content, the paths of one case next to each other.
bool RegisterConvertBenchmarks()
{
    gst_init(nullptr, nullptr);
    struct Path {
        const char *name;
        ConvertFrame convert;
        bool runs;
    };
    const Path paths[] = {
        {"plain", vorbel_frame_to_i420_c, true},
        {"sse2", vorbel_frame_to_i420_sse2, true},
        {"avx2", vorbel_frame_to_i420_avx2, vorbel_frame_convert_runs_avx2() != FALSE}};
    for (const FrameSize &size : FRAME_SIZES)
        for (int c = 0; c < 3; c++) {
            const Content content = static_cast<Content>(c);
            const std::string suffix = std::string("/") + CONTENT_NAMES[c] + "/" +
                                       std::to_string(size.width) + "x" +
                                       std::to_string(size.height);
            for (const Path &path : paths)
                if (path.runs)
                    benchmark::RegisterBenchmark(
                        ("BM_FrameToI420/" + std::string(path.name) + suffix).c_str(),
                        ConvertFrames, path.convert, size, content)
                        ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_FrameToI420/gstreamer" + suffix).c_str(),
                                         ConvertFramesInGStreamer, size, content)
                ->Unit(benchmark::kMicrosecond);
        }
    return true;
}

const bool convertBenchmarksRegistered = RegisterConvertBenchmarks();

} // namespace
