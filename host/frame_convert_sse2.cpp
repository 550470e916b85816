// host/frame_convert_sse2.cpp - the I420 conversion 16 pixels of both rows at a time (SSE2).
// The steps are those of frame_convert_vector.h; coefficients whose weights do not fit 16 bits
// go to the plain version, which the chooser (frame_convert.cpp) does not hand out here anyway.
#include "host/frame_convert_paths.h"

#if VORBEL_FRAME_CONVERT_SSE2

#include "host/frame_convert_vector.h"

void vorbel_frame_to_i420_sse2(guint8 *frame, gsize stride, guint width, guint height,
                               const VorbelI420Planes *planes,
                               const VorbelYuvCoefficients *coefficients, gboolean clear)
{
    if (!vorbel_frame_convert_weights_fit(coefficients)) {
        vorbel_frame_to_i420_c(frame, stride, width, height, planes, coefficients, clear);
        return;
    }
    convert_frame<Sse2Steps>(frame, stride, width, height, planes, coefficients, clear);
}

#endif
