// The far-to-near sort of the opaque mode on a turned field: the exchange sort that defines
// the order and the grouped sort that the fast paths use.
// Names: BM_SortItems/exchange, BM_SortItems/grouped.
// Run: build/release/vorbel_bench --benchmark_filter=SortItems
#include "module/entry_points.h"
#include "raster/depth_order.h"
#include "scene/transform.h"

#include <benchmark/benchmark.h>

namespace {

void SortTurnedField(benchmark::State &state, void (*sortItems)())
{
    vorbel::RestoreLoadState();
    vorbel::RotateAll(vorbel::_item{33, 71, 250, 0, 0});
    for (auto _ : state) {
        sortItems();
        benchmark::DoNotOptimize(vorbel::_draw_spots[0]);
    }
    state.SetItemsProcessed(state.iterations() * vorbel::SPOT_COUNT);
}

} // namespace

BENCHMARK_CAPTURE(SortTurnedField, exchange, vorbel::SortItems_C)
    ->Name("BM_SortItems/exchange")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SortTurnedField, grouped, vorbel::SortItemsInGroups)
    ->Name("BM_SortItems/grouped")
    ->Unit(benchmark::kMicrosecond);
