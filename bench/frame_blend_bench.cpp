// bench/frame_blend_bench.cpp - the frame added to a background picture, and the picture dimmed,
// on every version this build and CPU have, at common frame sizes.
// Names: BM_AddFrameToPicture/<path>/<width>x<height> and BM_DimPicture/<path>/<width>x<height>,
// path plain|sse2|avx2; the paths of one size stand side by side. The frame, the picture and
// the output are three buffers of their own (a host with trails keeps its frame apart from the
// picture it shows), filled with fixed pseudo-random pixels: the work does not depend on them.
// Items are pixels. Run: build/release/vorbel_blend_bench --benchmark_filter=1920x1080
#include "core/frame_blend.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace vorbel_core;

struct FrameSize {
    size_t width, height;
};

constexpr FrameSize FRAME_SIZES[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
constexpr unsigned BENCH_DIM = 40;

using AddFunction = void (*)(uint32_t *, size_t, const uint32_t *, size_t, const uint32_t *, size_t,
                             size_t, size_t);
using DimFunction = void (*)(uint32_t *, size_t, const uint32_t *, size_t, size_t, size_t,
                             unsigned);

// Returns a frame's worth of pseudo-random pixels.
std::vector<uint32_t> MakePixels(FrameSize size, uint32_t seed)
{
    std::vector<uint32_t> pixels(size.width * size.height);
    for (uint32_t &pixel : pixels) {
        seed = seed * 1664525u + 1013904223u;
        pixel = seed >> 8;
    }
    return pixels;
}

void AddFrames(benchmark::State &state, AddFunction add, FrameSize size)
{
    const std::vector<uint32_t> frame = MakePixels(size, 1), picture = MakePixels(size, 2);
    std::vector<uint32_t> out(frame.size());
    const size_t pitch = size.width * 4;
    for (auto _ : state) {
        add(out.data(), pitch, frame.data(), pitch, picture.data(), pitch, size.width, size.height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

void DimPictures(benchmark::State &state, DimFunction dim, FrameSize size)
{
    const std::vector<uint32_t> picture = MakePixels(size, 2);
    std::vector<uint32_t> out(picture.size());
    const size_t pitch = size.width * 4;
    for (auto _ : state) {
        dim(out.data(), pitch, picture.data(), pitch, size.width, size.height, BENCH_DIM);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}

// Registers every path for each size, the paths of one size next to each other.
bool RegisterBlendBenchmarks()
{
    struct Path {
        const char *name;
        AddFunction add;
        DimFunction dim;
        bool runs;
    };
    const Path paths[] = {
        {"plain", AddFrameToPicture_C, DimPicture_C, true},
#if VORBEL_FRAME_BLEND_SSE2
        {"sse2", AddFrameToPicture_SSE2, DimPicture_SSE2, true},
#endif
#if VORBEL_FRAME_BLEND_AVX2
        {"avx2", AddFrameToPicture_AVX2, DimPicture_AVX2, FrameBlendRunsAvx2()},
#endif
    };
    for (const FrameSize &size : FRAME_SIZES) {
        const std::string suffix =
            "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        for (const Path &path : paths)
            if (path.runs)
                benchmark::RegisterBenchmark(
                    ("BM_AddFrameToPicture/" + std::string(path.name) + suffix).c_str(), AddFrames,
                    path.add, size)
                    ->Unit(benchmark::kMicrosecond);
        for (const Path &path : paths)
            if (path.runs)
                benchmark::RegisterBenchmark(
                    ("BM_DimPicture/" + std::string(path.name) + suffix).c_str(), DimPictures,
                    path.dim, size)
                    ->Unit(benchmark::kMicrosecond);
    }
    return true;
}

const bool blendBenchmarksRegistered = RegisterBlendBenchmarks();

} // namespace
