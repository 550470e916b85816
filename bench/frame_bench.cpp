// Whole frames through svis3_Render at common sizes, glowing and opaque.
// Run: build/release/vorbel_bench --benchmark_filter=Frame
#include "module/entry_points.h"
#include "module/settings.h"
#include "tests/support/audio_sequence.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_Frame(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    vorbel::RestoreLoadState();
    vorbel::ApplySettings(vorbel::Settings{static_cast<int32_t>(state.range(2)), 1, 1});
    std::vector<uint32_t> video(static_cast<size_t>(width) * height);
    VisData audio;
    int n = 0;
    for (auto _ : state) {
        // Loud audio keeps the spots large and the field turning, the costly case.
        vorbel_test::FillAudioFrame(vorbel_test::FRAMES_PER_PHRASE + n % 24, audio);
        vorbel::svis3_Render(video.data(), width, height, width, &audio);
        benchmark::DoNotOptimize(video.data());
        benchmark::ClobberMemory();
        n++;
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    state.SetLabel(state.range(2) ? "blocky" : "glow");
}
BENCHMARK(BM_Frame)
    ->ArgNames({"width", "height", "blocky"})
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMicrosecond);
