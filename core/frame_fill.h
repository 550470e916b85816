// core/frame_fill.h - what a frame holds before the module draws into it: black, or trails.
//
// The module never clears the frame: a host hands it a frame cleared to black, or with trails
// the previous frame faded to trails/256 of its brightness (each byte v becomes
// floor(v * trails / 256)). Both write every byte of a 4K frame (33 MB), more than the caches
// hold, so the SSE2 versions write such frames with non-temporal stores, which skip reading
// the old contents in, and fade 16 bytes at a time. The plain versions (_C) are the reference;
// ClearFrame and FadeFrame run the fastest versions the build and the CPU have, chosen once
// (frame_fill.cpp). Rows are row_bytes long and lie stride bytes apart; the previous frame may
// be the frame itself (a fade in place).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel_core {

// Returns whether frames of this many bytes are written with streaming stores: frames larger
// than common last-level caches, which the module has to read back from memory anyway.
bool FrameFillStreams(size_t frame_bytes);

// Sets every byte of the frame's rows to 0.
void ClearFrame(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows);
// Writes each byte of the previous frame, faded to floor(v * trails / 256), into frame.
void FadeFrame(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
               size_t row_bytes, size_t rows, unsigned trails);

// The plain versions, one byte at a time: the reference the fast ones must match.
void ClearFrame_C(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows);
void FadeFrame_C(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
                 size_t row_bytes, size_t rows, unsigned trails);

// The SSE2 versions are built where the compiler emits SSE2 (every x86-64 build).
#if defined(__SSE2__)
#define VORBEL_FRAME_FILL_SSE2 1
void ClearFrame_SSE2(uint8_t *frame, size_t stride, size_t row_bytes, size_t rows);
void FadeFrame_SSE2(uint8_t *frame, size_t stride, const uint8_t *previous, size_t previous_stride,
                    size_t row_bytes, size_t rows, unsigned trails);
#else
#define VORBEL_FRAME_FILL_SSE2 0
#endif

} // namespace vorbel_core
