// core/frame_step.h - one frame of the module: the frame made ready, then drawn from a record.
//
// Every host draws its frames through DrawFrameStep: the frame is cleared to black, or with
// trails 1..MAX_TRAILS the previous frame is faded into it (core/frame_fill.h), and then the
// module draws the frame's audio record (made by core/audio_analysis.h) into it. The element,
// the OBS and VLC plugins (through core/visualiser.h) and the page all call it, so a frame's
// pixels depend on its record, the switches and the previous frame alone, never on the host.
// A frame is native 0x00RRGGBB words, rows `pitch` words apart; the previous frame may be the
// frame itself (a fade in place). Keeps no state: the caller owns the frames and the record.
#pragma once

#include <cstdint>

#include "module/vorbel.h"

namespace vorbel_core {

// The frame one step draws, and what it starts from.
struct FrameStep {
    uint32_t *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;                  // words from one row to the next, at least width
    const uint32_t *previous = nullptr; // faded in with trails; null: the frame starts black
    int32_t previous_pitch = 0;         // words from one row of previous to the next
    int32_t trails = 0;                 // 0 clears; 1..MAX_TRAILS fades (more counts as most)
    bool cleared = false;               // the pixels are black already: no clear is needed
};

// How a host reaches its module's Render: render(module, ...) draws data into the frame.
struct FrameRender {
    void (*render)(void *module, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                   VisData *data) = nullptr;
    void *module = nullptr;
};

// Returns whether the step can draw into the frame: pixels, a size, and a pitch that holds a row.
bool IsDrawableStep(const FrameStep &step);
// Clears the step's frame to black (unless cleared) or fades the previous frame into it.
void PrepareFrame(const FrameStep &step);
// Prepares the step's frame and has the module draw data into it; an undrawable step draws
// nothing.
void DrawFrameStep(const FrameStep &step, const FrameRender &render, VisData *data);

} // namespace vorbel_core
