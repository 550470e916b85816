// core/frame_step.cpp - the frame step every host draws through: prepare, then render.
// Turns the step's words and pitches into the byte rows of the frame fill; keeps nothing.
#include "core/frame_step.h"

#include <algorithm>
#include <cstddef>

#include "core/default_video.h"
#include "core/frame_fill.h"

namespace vorbel_core {

constexpr size_t PIXEL_BYTES = sizeof(uint32_t);

bool IsDrawableStep(const FrameStep &step)
{
    return step.pixels != nullptr && step.width > 0 && step.height > 0 && step.pitch >= step.width;
}

// Returns the trails the fade uses: at most MAX_TRAILS, 0 for none.
static unsigned ClampTrails(int32_t trails)
{
    return static_cast<unsigned>(std::clamp<int32_t>(trails, 0, MAX_TRAILS));
}

void PrepareFrame(const FrameStep &step)
{
    if (!IsDrawableStep(step))
        return;
    uint8_t *frame = reinterpret_cast<uint8_t *>(step.pixels);
    const size_t stride = static_cast<size_t>(step.pitch) * PIXEL_BYTES;
    const size_t row_bytes = static_cast<size_t>(step.width) * PIXEL_BYTES;
    const size_t rows = static_cast<size_t>(step.height);
    const unsigned trails = ClampTrails(step.trails);
    if (trails == 0 || step.previous == nullptr) {
        if (!step.cleared)
            ClearFrame(frame, stride, row_bytes, rows);
        return;
    }
    const size_t previous_stride = static_cast<size_t>(step.previous_pitch) * PIXEL_BYTES;
    FadeFrame(frame, stride, reinterpret_cast<const uint8_t *>(step.previous), previous_stride,
              row_bytes, rows, trails);
}

void DrawFrameStep(const FrameStep &step, const FrameRender &render, VisData *data)
{
    if (!IsDrawableStep(step) || render.render == nullptr)
        return;
    PrepareFrame(step);
    render.render(render.module, step.pixels, step.width, step.height, step.pitch, data);
}

} // namespace vorbel_core
