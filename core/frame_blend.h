// core/frame_blend.h - the module's frame laid over a background picture, and the picture dimmed.
//
// A host that shows the visualisation over a picture (a photo, the song's cover, a solid
// colour) adds the frame's light to it: each colour byte of the result is
// min(255, frame + picture), a saturating add, the blend the module's own glow uses on its frame
// (every glow word is added to the pixels below it the same way). Where the module draws
// nothing (black) the picture shows unchanged; its glow brightens the picture by exactly the
// glow's own bytes until a channel reaches 255, so a halo keeps its shape and fall-off over any
// picture; its Blocky squares, which the module writes opaque, come out as their own colour on
// the dark parts of a picture. A screen blend, 255 - (255 - f)(255 - p) / 255, never clips, but
// over a bright photo it shrinks the glow by (255 - p) / 255 (a glow byte of 100 over a sky of
// 200 adds 22 instead of 100), so the glow fades exactly where it is hardest to see; and it
// costs a multiply per byte where the add is one instruction per 16 bytes. The add's clipping
// over bright pictures is what the dim is for.
//
// The dim scales the picture's colour bytes by (100 - dim) / 100 in integers, rounded to the
// nearest and halves up: v becomes (v * (100 - dim) + 50) / 100, so dim 0 keeps the picture and
// dim 100 makes it black. A still picture is dimmed once, not every frame.
//
// Pixels are native 0x00RRGGBB words (BGRx bytes on little-endian, the module's frame format);
// each buffer has its own pitch, the bytes from one row to the next (a multiple of 4, at least
// width * 4). The fourth byte of every pixel written is 0, whatever the inputs hold: the result
// is a frame like the module's, which the hosts' conversions (I420, PNG through BGRx) take
// unchanged and whose x byte they ignore; a decoder's BGRx picture may carry 0xFF there. Only
// width x height pixels are written; the bytes between a row's end and the next row are kept.
// The output may be one of the inputs (with that input's pitch): each pixel is read before it
// is written. Partly overlapping buffers are not supported.
//
// The plain versions (_C) are the reference; AddFrameToPicture and DimPicture run the fastest
// versions the build and the CPU have, chosen once (frame_blend.cpp). Those write an output
// larger than common last-level caches with streaming stores, as the frame fill does
// (FrameFillStreams), so such an output is not left in the cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbel_core {

// The highest dim, in percent: a picture dimmed by it is black; a larger dim is taken as this.
constexpr unsigned PICTURE_DIM_MAX = 100;

// Writes the frame's pixels added to the picture's into out, each colour byte saturating at 255.
void AddFrameToPicture(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
                       const uint32_t *picture, size_t picture_pitch, size_t width, size_t height);
// Writes the picture's pixels into out, dimmed by dim percent (0..PICTURE_DIM_MAX).
void DimPicture(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                size_t width, size_t height, unsigned dim);

// The plain versions, one byte at a time: the reference the fast ones must match.
void AddFrameToPicture_C(uint32_t *out, size_t out_pitch, const uint32_t *frame, size_t frame_pitch,
                         const uint32_t *picture, size_t picture_pitch, size_t width,
                         size_t height);
void DimPicture_C(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                  size_t width, size_t height, unsigned dim);

// The SSE2 versions are built where the compiler emits SSE2 (every x86-64 build).
#if defined(__SSE2__)
#define VORBEL_FRAME_BLEND_SSE2 1
void AddFrameToPicture_SSE2(uint32_t *out, size_t out_pitch, const uint32_t *frame,
                            size_t frame_pitch, const uint32_t *picture, size_t picture_pitch,
                            size_t width, size_t height);
void DimPicture_SSE2(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                     size_t width, size_t height, unsigned dim);
#else
#define VORBEL_FRAME_BLEND_SSE2 0
#endif

// The AVX2 versions are built for x86 by compilers that take a function attribute for it; they
// run only where FrameBlendRunsAvx2() says so.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) &&        \
    !defined(__EMSCRIPTEN__)
#define VORBEL_FRAME_BLEND_AVX2 1
void AddFrameToPicture_AVX2(uint32_t *out, size_t out_pitch, const uint32_t *frame,
                            size_t frame_pitch, const uint32_t *picture, size_t picture_pitch,
                            size_t width, size_t height);
void DimPicture_AVX2(uint32_t *out, size_t out_pitch, const uint32_t *picture, size_t picture_pitch,
                     size_t width, size_t height, unsigned dim);
#else
#define VORBEL_FRAME_BLEND_AVX2 0
#endif

// Returns whether this build has the AVX2 versions and the CPU runs them.
bool FrameBlendRunsAvx2();

} // namespace vorbel_core
