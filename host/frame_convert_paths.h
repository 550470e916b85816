/* host/frame_convert_paths.h - the vector versions vorbel_frame_to_i420 chooses between.
 *
 * vorbel_frame_to_i420 takes the AVX2 version where the CPU runs it and the SSE2 one
 * elsewhere; both give the bytes of vorbel_frame_to_i420_c. They are named here so that tests
 * and benchmarks can run each on any CPU that has it. Only x86 builds have them.
 */
#ifndef VORBEL_HOST_FRAME_CONVERT_PATHS_H
#define VORBEL_HOST_FRAME_CONVERT_PATHS_H

#include "host/frame_convert.h"

#if defined(__SSE2__)

/* Returns whether this build has the AVX2 version and the CPU runs it. */
gboolean vorbel_frame_convert_runs_avx2(void);

/* vorbel_frame_to_i420 with SSE2 only. */
void vorbel_frame_to_i420_sse2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear);

/* vorbel_frame_to_i420 with AVX2: only where vorbel_frame_convert_runs_avx2() says so. */
void vorbel_frame_to_i420_avx2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear);

#endif

#endif /* VORBEL_HOST_FRAME_CONVERT_PATHS_H */
