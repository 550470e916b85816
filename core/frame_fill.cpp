// core/frame_fill.cpp - the one place where the frame fill's versions are chosen.
// SSE2 is part of every x86-64 CPU, and a 32-bit build only compiles the SSE2 versions when
// told the CPU has it (-msse2), so the build settles the choice: it is made once, on first use,
// and kept. Other CPUs use the plain versions.
#include "core/frame_fill.h"

namespace vorbel_core {

// Frames of more than this many bytes are written with streaming stores. A fixed size rather
// than the cache size the system reports: virtual machines report the host's (256 MB here for
// a 16 MB cache), and a 1080p frame (8 MB) was slower streamed, a 4K frame (33 MB) faster.
constexpr size_t STREAM_MIN_BYTES = size_t{16} << 20;

// The versions in force.
struct FrameFillRoutines {
    void (*clear)(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows);
    void (*fade)(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
                 size_t row_bytes, size_t rows, unsigned trails);
};

// Returns the fastest versions this build runs.
static FrameFillRoutines ChooseFrameFill()
{
#if VORBEL_FRAME_FILL_SSE2
    return {ClearFrame_SSE2, FadeFrame_SSE2};
#else
    return {ClearFrame_C, FadeFrame_C};
#endif
}

static const FrameFillRoutines &ChosenFrameFill()
{
    static const FrameFillRoutines chosen = ChooseFrameFill();
    return chosen;
}

bool FrameFillStreams(size_t frame_bytes)
{
    return frame_bytes > STREAM_MIN_BYTES;
}

void ClearFrame(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows)
{
    ChosenFrameFill().clear(frame, stride, row_bytes, rows);
}

void FadeFrame(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
               size_t row_bytes, size_t rows, unsigned trails)
{
    ChosenFrameFill().fade(frame, stride, previous, previous_stride, row_bytes, rows, trails);
}

} // namespace vorbel_core
