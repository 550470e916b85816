// core/frame_blend_c.cpp - the frame added to the picture, and the picture dimmed, one pixel at a
// time: the reference. It walks the rows itself rather than through the vector versions' walk,
// so that the tests compare that walk against a loop that shares nothing with it but the pixel
// steps.
#include "core/frame_blend.h"
#include "core/frame_blend_rows.h"

namespace vorbel_core {

void AddFrameToPicture_C(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
                         const uint32_t *picture, size_t picture_pitch, size_t width, size_t height)
{
    for (size_t row = 0; row < height; row++) {
        uint32_t *o = RowOf(out, out_pitch, row);
        const uint32_t *f = RowOf(frame, frame_pitch, row);
        const uint32_t *p = RowOf(picture, picture_pitch, row);
        for (size_t i = 0; i < width; i++)
            o[i] = AddPixel(f[i], p[i]);
    }
}

void DimPicture_C(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                  size_t width, size_t height, unsigned dim)
{
    const unsigned keep = KeptPercent(dim);
    for (size_t row = 0; row < height; row++) {
        uint32_t *o = RowOf(out, out_pitch, row);
        const uint32_t *p = RowOf(picture, picture_pitch, row);
        for (size_t i = 0; i < width; i++)
            o[i] = DimPixel(p[i], keep);
    }
}

} // namespace vorbel_core
