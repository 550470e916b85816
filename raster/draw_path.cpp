// raster/draw_path.cpp - the one place where the draw path is chosen; owns the choice.
// Before the first initialisation the plain path is in force; svis3_Initialize then asks
// ChooseDrawPath for the fastest path that the build and the CPU can run, once. Tests and
// benchmarks may put any available path in force with SelectDrawPath.
// A path runs when the build compiled its routines and the CPU runs them (platform/cpu_features.h
// asks it): 32-bit x86 (the Windows DLL, -m32 builds) compiles the SSE2 and AVX2 routines and a
// CPU without SSE2 draws on the spans path, as do WebAssembly builds made without SSE2 and
// other CPUs.
#include "raster/draw_path.h"

#include "raster/depth_order.h"
#include "raster/frame_bands.h"
#include "raster/pixel_rows.h"
#include "raster/spot_raster.h"

#include "platform/cpu_features.h"

namespace vorbel {

constexpr DrawRoutines PLAIN_ROUTINES = {SortItems_C, DrawItems_C, AddGlowRows_C, CopyRows_C};
constexpr DrawRoutines SPANS_ROUTINES = {SortItemsInGroups, DrawItemsInBands, AddGlowRows_C,
                                         CopyRows_C};
#if VORBEL_SSE2_BUILT
constexpr DrawRoutines SSE2_ROUTINES = {SortItemsInGroups, DrawItemsInBands, AddGlowRows_SSE2,
                                        CopyRows_SSE2};
#endif
#if VORBEL_AVX2_BUILT
constexpr DrawRoutines AVX2_ROUTINES = {SortItemsInGroups, DrawItemsInBands, AddGlowRows_AVX2,
                                        CopyRows_AVX2};
#endif

static DrawPath currentPath = DrawPath::PLAIN;
static const DrawRoutines *currentRoutines = &PLAIN_ROUTINES;
static bool drawPathChosen = false;

// Returns whether the CPU runs the SSE2 routines of this build.
static bool CpuRunsSse2()
{
    return VORBEL_SSE2_BUILT && CpuHasSse2();
}

// Returns whether the CPU runs the AVX2 routines of this build.
static bool CpuRunsAvx2()
{
    return VORBEL_AVX2_BUILT && CpuRunsSse2() && CpuHasAvx2();
}

const DrawRoutines &CurrentDrawRoutines()
{
    return *currentRoutines;
}

DrawPath CurrentDrawPath()
{
    return currentPath;
}

bool IsDrawPathAvailable(DrawPath path)
{
    switch (path) {
    case DrawPath::PLAIN:
    case DrawPath::SPANS:
        return true;
    case DrawPath::SSE2:
        return CpuRunsSse2();
    case DrawPath::AVX2:
        return CpuRunsAvx2();
    }
    return false;
}

DrawPath BestDrawPath()
{
    if (IsDrawPathAvailable(DrawPath::AVX2))
        return DrawPath::AVX2;
    return IsDrawPathAvailable(DrawPath::SSE2) ? DrawPath::SSE2 : DrawPath::SPANS;
}

bool SelectDrawPath(DrawPath path)
{
    if (!IsDrawPathAvailable(path))
        return false;
    switch (path) {
    case DrawPath::PLAIN:
        currentRoutines = &PLAIN_ROUTINES;
        break;
    case DrawPath::SPANS:
        currentRoutines = &SPANS_ROUTINES;
        break;
    case DrawPath::SSE2:
#if VORBEL_SSE2_BUILT
        currentRoutines = &SSE2_ROUTINES;
#endif
        break;
    case DrawPath::AVX2:
#if VORBEL_AVX2_BUILT
        currentRoutines = &AVX2_ROUTINES;
#endif
        break;
    }
    currentPath = path;
    drawPathChosen = true;
    return true;
}

void ChooseDrawPath()
{
    if (!drawPathChosen)
        SelectDrawPath(BestDrawPath());
}

const char *DrawPathName(DrawPath path)
{
    switch (path) {
    case DrawPath::PLAIN:
        return "plain";
    case DrawPath::SPANS:
        return "spans";
    case DrawPath::SSE2:
        return "sse2";
    case DrawPath::AVX2:
        return "avx2";
    }
    return "unknown";
}

} // namespace vorbel
