// kodi/frame_texture.h - the module's frame on Kodi's screen: a texture the frame is uploaded
// into each time it is drawn, and one quad over the visualisation's viewport that shows it
// through a tiny shader. GL on desktop builds of Kodi, GLES 2 where Kodi runs on GLES (the
// kit's HAS_GL / HAS_GLES). Every call needs Kodi's GL context current, which it is in the
// visualisation's Start, Render and Stop.
#pragma once

#include <cstdint>

class FrameTexture {
public:
    // Makes the shader, the quad and the texture; false (and logs why) when GL refuses.
    bool Create();
    // Frees what Create made.
    void Destroy();
    // Uploads a frame of native 0x00RRGGBB words (width x height, rows of width words) and
    // draws it over the whole viewport, leaving Kodi's GL state as it found it.
    void Show(const uint32_t *pixels, int width, int height);

private:
    unsigned program_ = 0, vertex_buffer_ = 0, vertex_array_ = 0, texture_ = 0;
    int position_slot_ = -1, sampler_slot_ = -1;
    int width_ = 0, height_ = 0; // the texture's size, 0 before the first upload
};
