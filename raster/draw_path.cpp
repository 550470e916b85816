// raster/draw_path.cpp - the one place where the draw path is chosen; owns the choice.
// Before the first initialisation the plain path is in force; svis3_Initialize then asks
// ChooseDrawPath for the fastest path that the build and the CPU can run, once. Tests and
// benchmarks may put any available path in force with SelectDrawPath.
//
// How the CPU is asked:
// - x86-64: SSE2 is part of every x86-64 CPU, so nothing is asked.
// - 32-bit x86 (the Windows DLL, -m32 builds): the compiler's CPU query (cpuid). Only the
//   SSE2 routines are compiled for SSE2; a CPU without it draws on the spans path.
// - WebAssembly (__EMSCRIPTEN__): there is no cpuid. A build made with SSE2 enabled
//   (__SSE2__, emulated on WebAssembly SIMD) takes the SSE2 path, any other build the spans
//   path; whether the browser runs SIMD is settled when it loads the module.
// - Other CPUs: the spans path, plain C++.
#include "raster/draw_path.h"

#include "raster/depth_order.h"
#include "raster/frame_bands.h"
#include "raster/pixel_rows.h"
#include "raster/spot_raster.h"

namespace vorbel {

constexpr DrawRoutines PLAIN_ROUTINES = {SortItems_C, DrawItems_C, AddGlowRows_C, CopyRows_C};
constexpr DrawRoutines SPANS_ROUTINES = {SortItemsInGroups, DrawItemsInBands, AddGlowRows_C,
                                         CopyRows_C};
#if VORBEL_SSE2_BUILT
constexpr DrawRoutines SSE2_ROUTINES = {SortItemsInGroups, DrawItemsInBands, AddGlowRows_SSE2,
                                        CopyRows_SSE2};
#endif

static DrawPath currentPath = DrawPath::PLAIN;
static const DrawRoutines *currentRoutines = &PLAIN_ROUTINES;
static bool drawPathChosen = false;

// Returns whether the CPU runs the SSE2 routines of this build.
static bool CpuRunsSse2()
{
#if !VORBEL_SSE2_BUILT
    return false;
#elif defined(__EMSCRIPTEN__) || defined(__x86_64__) || defined(_M_X64)
    return true;
#elif defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
#else
    return false;
#endif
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
    }
    return false;
}

DrawPath BestDrawPath()
{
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
    }
    return "unknown";
}

} // namespace vorbel
