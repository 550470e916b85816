// The far-to-near sort of the opaque mode on a turned field.
// Run: build/release/vorbel_bench --benchmark_filter=SortItems
#include "module/entry_points.h"
#include "raster/depth_order.h"
#include "scene/transform.h"

#include <benchmark/benchmark.h>

static void BM_SortItems(benchmark::State &state)
{
    vorbel::RestoreLoadState();
    vorbel::RotateAll(vorbel::_item{33, 71, 250, 0, 0});
    for (auto _ : state) {
        vorbel::SortItems();
        benchmark::DoNotOptimize(vorbel::_draw_spots[0]);
    }
    state.SetItemsProcessed(state.iterations() * vorbel::SPOT_COUNT);
}
BENCHMARK(BM_SortItems)->Unit(benchmark::kMicrosecond);
