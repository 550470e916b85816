// core/frame_blend.cpp - the one place where the blend's and the dim's versions are chosen.
// The AVX2 versions where the build has them and the CPU runs them, else the SSE2 ones, which
// the build settles (every x86-64 CPU has SSE2; a 32-bit build compiles them only when told the
// CPU has it), else the plain ones. The choice is made once, on first use, and kept.
#include "core/frame_blend.h"

#include "platform/cpu_features.h"

namespace vorbel_core {

// The versions in force.
struct FrameBlendRoutines {
    void (*add)(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
                const uint32_t *picture, size_t picture_pitch, size_t width, size_t height);
    void (*dim)(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                size_t width, size_t height, unsigned dim);
};

// Returns the fastest versions this build and this CPU run.
static FrameBlendRoutines ChooseFrameBlend()
{
#if VORBEL_FRAME_BLEND_AVX2
    if (FrameBlendRunsAvx2())
        return {AddFrameToPicture_AVX2, DimPicture_AVX2};
#endif
#if VORBEL_FRAME_BLEND_SSE2
    return {AddFrameToPicture_SSE2, DimPicture_SSE2};
#else
    return {AddFrameToPicture_C, DimPicture_C};
#endif
}

static const FrameBlendRoutines &ChosenFrameBlend()
{
    static const FrameBlendRoutines chosen = ChooseFrameBlend();
    return chosen;
}

bool FrameBlendRunsAvx2()
{
    return VORBEL_FRAME_BLEND_AVX2 && vorbel::CpuHasAvx2();
}

void AddFrameToPicture(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
                       const uint32_t *picture, size_t picture_pitch, size_t width, size_t height)
{
    ChosenFrameBlend().add(out, out_pitch, frame, frame_pitch, picture, picture_pitch, width,
                           height);
}

void DimPicture(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                size_t width, size_t height, unsigned dim)
{
    ChosenFrameBlend().dim(out, out_pitch, picture, picture_pitch, width, height, dim);
}

} // namespace vorbel_core
