/* host/frame_convert_paths.h - the vector versions of the I420 conversion, one file each.
 *
 * frame_convert_sse2.cpp (every x86-64 build) and frame_convert_avx2.cpp (GCC and clang on
 * x86, run only where the CPU has AVX2) both give the bytes of vorbel_frame_to_i420_c;
 * vorbel_frame_convert_choose (frame_convert.cpp) picks among them in one place. They are named
 * here so that tests and benchmarks can run each on any CPU that has it.
 */
#ifndef VORBEL_HOST_FRAME_CONVERT_PATHS_H
#define VORBEL_HOST_FRAME_CONVERT_PATHS_H

#include "host/frame_convert.h"

#if defined(__SSE2__)
#define VORBEL_FRAME_CONVERT_SSE2 1
#else
#define VORBEL_FRAME_CONVERT_SSE2 0
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#define VORBEL_FRAME_CONVERT_AVX2 1
#else
#define VORBEL_FRAME_CONVERT_AVX2 0
#endif

/* Returns whether the vector versions can take these coefficients: weights that fit 16 bits. */
gboolean vorbel_frame_convert_weights_fit(const VorbelYuvCoefficients *coefficients);

/* Returns whether this build has the AVX2 version and the CPU runs it. */
gboolean vorbel_frame_convert_runs_avx2(void);

#if VORBEL_FRAME_CONVERT_SSE2
/* The conversion with SSE2 only. */
void vorbel_frame_to_i420_sse2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear);
#endif

#if VORBEL_FRAME_CONVERT_AVX2
/* The conversion with AVX2: only where vorbel_frame_convert_runs_avx2() says so. */
void vorbel_frame_to_i420_avx2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear);
#endif

#endif /* VORBEL_HOST_FRAME_CONVERT_PATHS_H */
