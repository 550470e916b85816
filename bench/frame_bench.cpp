// Whole frames through svis3_Render at common sizes, glowing and opaque, on every draw path
// this build and CPU have: the plain reference and the faster paths, side by side.
// Names: BM_Frame/<path>/<mode>/<width>x<height>, path plain|spans|sse2|avx2, mode glow|blocky;
// the paths of one size and mode stand side by side, and fast over plain is their ratio (quote
// medians of repetitions on one core). Run: build/release/vorbel_bench --benchmark_filter=Frame
#include "module/entry_points.h"
#include "module/settings.h"
#include "raster/draw_path.h"
#include "tests/support/audio_sequence.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct FrameSize {
    int width, height;
};

constexpr FrameSize FRAME_SIZES[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

void RenderFrames(benchmark::State &state, vorbel::DrawPath path, int blocky, FrameSize size)
{
    vorbel::RestoreLoadState();
    if (!vorbel::SelectDrawPath(path)) {
        state.SkipWithError("draw path not available on this CPU");
        return;
    }
    vorbel::ApplySettings(vorbel::Settings{blocky, 1, 1});
    std::vector<uint32_t> video(static_cast<size_t>(size.width) * size.height);
    // Loud audio keeps the spots large and the field turning, the costly case. The phrase is
    // made before timing starts, so that only the module's work is timed.
    std::vector<VisData> phrase(vorbel_test::FRAMES_PER_PHRASE);
    for (int k = 0; k < vorbel_test::FRAMES_PER_PHRASE; k++)
        vorbel_test::FillAudioFrame(vorbel_test::FRAMES_PER_PHRASE + k, phrase[k]);
    int n = 0;
    for (auto _ : state) {
        VisData &audio = phrase[n % vorbel_test::FRAMES_PER_PHRASE];
        vorbel::svis3_Render(video.data(), size.width, size.height, size.width, &audio);
        benchmark::DoNotOptimize(video.data());
        benchmark::ClobberMemory();
        n++;
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
    vorbel::SelectDrawPath(vorbel::BestDrawPath());
}

// Registers one benchmark per available path, mode and size, grouped by size and mode so
// that the paths of one case stand next to each other.
bool RegisterFrameBenchmarks()
{
    for (const FrameSize &size : FRAME_SIZES) {
        for (int blocky = 0; blocky <= 1; blocky++) {
            for (int32_t p = 0; p < vorbel::DRAW_PATH_COUNT; p++) {
                const auto path = static_cast<vorbel::DrawPath>(p);
                if (!vorbel::IsDrawPathAvailable(path))
                    continue;
                const std::string name = std::string("BM_Frame/") + vorbel::DrawPathName(path) +
                                         (blocky ? "/blocky/" : "/glow/") +
                                         std::to_string(size.width) + "x" +
                                         std::to_string(size.height);
                benchmark::RegisterBenchmark(name.c_str(), RenderFrames, path, blocky, size)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return true;
}

const bool frameBenchmarksRegistered = RegisterFrameBenchmarks();

} // namespace
