// web/wasm/web_host.cpp - the host side of the page, compiled into the same WebAssembly file as
// the module. It reaches the module only as a host does, through QueryModule's record, and
// gives the page's script a small C interface: analysis of the analysers' float samples (the
// core's analysis, on its own FFT here, as the browser build has no kissfft), one
// frame drawn by the core's frame step and converted to the canvas's RGBA bytes, optionally added
// to a background picture with the core's blend (the picture dimmed once, with the core's dim), the
// switches in the profile file of the in-memory file system, and the built-in demo tune in chunks.
// Owns the frame buffers, the picture, the sample buffers, the frame's VisData and the demo
// chunk.
#include "core/audio_analysis.h"
#include "core/demo_tune.h"
#include "core/frame_blend.h"
#include "core/frame_step.h"
#include "core/profile.h"
#include "module/vorbel.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int CHANNELS = 2;
constexpr int DEMO_CHUNK_FRAMES = 65536; // stereo sample pairs handed over per call
constexpr uint32_t ALPHA_OPAQUE = 0xFF000000u;

float samples[CHANNELS][vorbel_core::ANALYSIS_FRAMES]; // filled by the page before analysing
vorbel_core::AudioAnalysis analysis;                   // FFT plan and scratch of the record
VisData visData;                                       // the audio of the next frame
std::vector<uint32_t> frame;  // the module's picture, 0x00RRGGBB, kept for trails
std::vector<uint32_t> canvas; // the same picture as RGBA bytes for the canvas
int frameWidth = 0, frameHeight = 0;
std::vector<uint8_t> pictureInput; // the background's RGBA bytes, as the page's canvas gives them
std::vector<uint32_t> picture;     // the background, dimmed, 0x00RRGGBB; empty: none
std::vector<uint32_t> blended;     // the frame added to the picture
int pictureWidth = 0, pictureHeight = 0;
int16_t demoChunk[DEMO_CHUNK_FRAMES * vorbel_core::DEMO_CHANNELS];

const ModuleInfo &Module()
{
    return *QueryModule();
}

// Gives the frame the size asked for; a new size starts from black.
void ResizeFrame(int width, int height)
{
    if (width == frameWidth && height == frameHeight)
        return;
    const size_t pixels = static_cast<size_t>(width) * height;
    frame.assign(pixels, 0);
    canvas.assign(pixels, ALPHA_OPAQUE);
    frameWidth = width;
    frameHeight = height;
}

// Draws the module's picture into the frame: the frame step's way to the module linked in.
void RenderLinkedModule(void *, uint32_t *pixels, int32_t width, int32_t height, int32_t pitch,
                        VisData *data)
{
    Module().Render(pixels, width, height, pitch, data);
}

// Draws the next frame from the audio record: black, or trails of the frame before.
void DrawFrame(int trails)
{
    vorbel_core::FrameStep step;
    step.pixels = frame.data();
    step.width = step.pitch = frameWidth;
    step.height = frameHeight;
    step.previous = frame.data();
    step.previous_pitch = frameWidth;
    step.trails = trails;
    vorbel_core::FrameRender render;
    render.render = RenderLinkedModule;
    vorbel_core::DrawFrameStep(step, render, &visData);
}

// Returns the words the canvas shows: the frame, or the frame added to the picture where one
// of the frame's size is set.
const std::vector<uint32_t> &ShownFrame()
{
    if (picture.empty() || pictureWidth != frameWidth || pictureHeight != frameHeight)
        return frame;
    blended.resize(frame.size());
    const size_t pitch = static_cast<size_t>(frameWidth) * sizeof(uint32_t);
    vorbel_core::AddFrameToPicture(blended.data(), pitch, frame.data(), pitch, picture.data(),
                                   pitch, frameWidth, frameHeight);
    return blended;
}

// Turns 0x00RRGGBB words into the canvas's bytes red, green, blue, alpha (opaque).
void ConvertToCanvas(const std::vector<uint32_t> &shown)
{
    const size_t pixels = shown.size();
    for (size_t i = 0; i < pixels; i++) {
        const uint32_t p = shown[i];
        canvas[i] = ALPHA_OPAQUE | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    }
}

} // namespace

extern "C" {

// Initialises the module (tables and start layout); call once before the first frame.
EMSCRIPTEN_KEEPALIVE void vorbel_web_initialize()
{
    Module().Initialize();
}

// Returns the module's display name.
EMSCRIPTEN_KEEPALIVE const char *vorbel_web_module_name()
{
    return Module().name;
}

// Returns the buffer of 2 x 512 floats the page fills with each channel's newest samples.
EMSCRIPTEN_KEEPALIVE float *vorbel_web_samples()
{
    return &samples[0][0];
}

// Computes the next frame's audio record from the sample buffer.
EMSCRIPTEN_KEEPALIVE void vorbel_web_analyse(uint32_t hostWord)
{
    analysis.FillFloatChannels(samples[0], samples[1], hostWord, &visData);
}

// Returns the audio record (1540 bytes) the next frame is drawn from.
EMSCRIPTEN_KEEPALIVE VisData *vorbel_web_vis_data()
{
    return &visData;
}

// Draws one frame of width x height and returns its RGBA bytes (width * height * 4).
EMSCRIPTEN_KEEPALIVE const uint32_t *vorbel_web_render(int width, int height, int trails)
{
    if (width < 1 || height < 1)
        return nullptr;
    ResizeFrame(width, height);
    DrawFrame(trails);
    ConvertToCanvas(ShownFrame());
    return canvas.data();
}

// Returns a buffer of width * height * 4 bytes for the background picture's RGBA bytes, which
// the page fills and then hands over with vorbel_web_set_picture.
EMSCRIPTEN_KEEPALIVE uint8_t *vorbel_web_picture_input(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    pictureInput.assign(static_cast<size_t>(width) * height * 4, 0);
    pictureWidth = width;
    pictureHeight = height;
    return pictureInput.data();
}

// Takes the filled buffer as the background of every frame of its size, dimmed by dim percent.
EMSCRIPTEN_KEEPALIVE void vorbel_web_set_picture(unsigned dim)
{
    const size_t pixels = pictureInput.size() / 4;
    picture.resize(pixels);
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t *rgba = &pictureInput[i * 4];
        picture[i] = static_cast<uint32_t>(rgba[0]) << 16 | rgba[1] << 8 | rgba[2];
    }
    const size_t pitch = static_cast<size_t>(pictureWidth) * sizeof(uint32_t);
    vorbel_core::DimPicture(picture.data(), pitch, picture.data(), pitch, pictureWidth,
                            pictureHeight, std::min(dim, vorbel_core::PICTURE_DIM_MAX));
    pictureInput.clear();
    pictureInput.shrink_to_fit();
}

// Drops the background: frames are drawn on black again.
EMSCRIPTEN_KEEPALIVE void vorbel_web_clear_picture()
{
    picture.clear();
    picture.shrink_to_fit();
    blended.clear();
    blended.shrink_to_fit();
}

// Runs only the module's frame on the kept buffer, neither cleared nor converted: the
// benchmark's measure of the module itself. Call vorbel_web_render once first for the size.
EMSCRIPTEN_KEEPALIVE void vorbel_web_draw_module_only()
{
    Module().Render(frame.data(), frameWidth, frameHeight, frameWidth, &visData);
}

// Loads the switches from the profile file at path.
EMSCRIPTEN_KEEPALIVE void vorbel_web_open_settings(char *path)
{
    Module().OpenSettings(path);
}

// Writes back the switches that were missing at the last load, and the module's version.
EMSCRIPTEN_KEEPALIVE void vorbel_web_save_settings(char *path)
{
    Module().SaveSettings(path);
}

// Returns 1 when key reads as on in the profile file at path, as the module reads it.
EMSCRIPTEN_KEEPALIVE int vorbel_web_read_switch(const char *path, const char *key)
{
    return vorbel_core::ReadProfileSwitch(path, key).on;
}

// Writes one switch ("1" or "0") into the profile file at path; returns 0 when that failed.
EMSCRIPTEN_KEEPALIVE int vorbel_web_write_switch(const char *path, const char *key, int on)
{
    return vorbel_core::WriteProfileSwitch(path, key, on != 0);
}

// Returns how many switches the profile holds, and the module's name of switch index (its key
// in the profile file), in the order the module keeps them; null past the last.
EMSCRIPTEN_KEEPALIVE int vorbel_web_switch_count()
{
    return vorbel_core::PROFILE_SWITCH_COUNT;
}
EMSCRIPTEN_KEEPALIVE const char *vorbel_web_switch_name(int index)
{
    return vorbel_core::ProfileSwitchName(index);
}

// Returns the sample rate, length in stereo pairs and chunk size of the demo tune.
EMSCRIPTEN_KEEPALIVE int vorbel_web_demo_rate()
{
    return vorbel_core::DEMO_RATE;
}
EMSCRIPTEN_KEEPALIVE int vorbel_web_demo_frames()
{
    return static_cast<int>(vorbel_core::DEMO_SAMPLES);
}
EMSCRIPTEN_KEEPALIVE int vorbel_web_demo_chunk_frames()
{
    return DEMO_CHUNK_FRAMES;
}

// Synthesises up to one chunk of the demo from pair index first on (S16, left then right).
EMSCRIPTEN_KEEPALIVE const int16_t *vorbel_web_demo_chunk(int first)
{
    vorbel_core::synthesize_demo(first, demoChunk, DEMO_CHUNK_FRAMES);
    return demoChunk;
}

} // extern "C"
