// platform/cpu_features.h - what the running CPU can do, asked of the compiler's CPU query
// (cpuid, and for AVX2 whether the system saves the 32-byte registers). The raster asks it when
// it chooses its draw path, the element when it chooses its frame conversion, and the tests
// when they check those choices, so every one of them asks the same way. Header-only, standard
// C++ and compiler built-ins alone, so that the module's layers and the hosts may all read it.
#pragma once

namespace vorbel {

// Returns whether the CPU runs SSE2 code. Every x86-64 CPU does, so nothing is asked there; on
// WebAssembly (no cpuid) a build made with SSE2 runs it on the browser's SIMD, which is settled
// when the browser loads the module; 32-bit x86 asks the CPU; other CPUs have no SSE2.
inline bool CpuHasSse2()
{
#if defined(__EMSCRIPTEN__)
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
#elif defined(__x86_64__) || defined(_M_X64)
    return true;
#elif defined(__i386__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
#else
    return false;
#endif
}

// Returns whether the CPU runs AVX2 code (false wherever the compiler cannot ask).
inline bool CpuHasAvx2()
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

} // namespace vorbel
