// cli/encoder_settings.h - what vorbel render encodes with: the encoders and muxer of each
// container, their settings per --preset and --quality, and the H.264 level a size needs.
#pragma once

#include "cli/options.h"
#include "cli/output_file.h"

#include <gst/gst.h>

#include <string>

namespace vorbel::cli {

// How the video encoding is spread over the cores and how many frames it may hold.
struct EncoderLoad {
    int branches = 1;          // encoders working at once, each on whole segments
    int segment_frames = 0;    // frames in a segment when branches > 1
    int threads = 1;           // threads of each encoder
    int keyframe_distance = 1; // frames between key frames at most
    int held_frames = 0;       // frames between the audio tee and the muxer at most
};

// The encoders and muxer of one container; the first installed encoder of each list is used.
struct Recipe {
    OutputKind kind;
    const char *video[2];
    const char *audio[2];
    const char *muxer;
};

// Returns the recipe of a container kind (nullptr for PNG and unknown kinds).
const Recipe *find_recipe(OutputKind kind);

// Returns the first installed factory of a list; prints the packages to install when none is.
const char *pick_factory(const char *const (&candidates)[2], const std::string &output,
                         const char *what);

// Returns 0 when the options' size suits the output kind, or EXIT_USAGE after one error line
// naming the nearest even sizes: the video containers carry 4:2:0 pictures, whose colour is
// kept for 2x2 pixels, so both sides must be even.
int check_even_size(const Options &options, OutputKind kind);

// Returns the threads one encoder of factory works with under the options' preset.
int encoder_threads(const char *factory, const Options &options);

// Creates one video encoder with constant quality and load's share of the cores.
GstElement *make_video_encoder(const char *factory, const Options &options,
                               const EncoderLoad &load);

// Returns the caps the H.264 stream leaves its encoder with: High profile at the lowest level
// that the size and frame rate need (without a level where no level holds them).
GstCaps *make_h264_caps(const Options &options);

// Returns the lowest H.264 level ("4.2") whose frame size and macroblock rate hold width x
// height at fps, nullptr when none does (x264 then refuses any level it is asked for).
const char *h264_level_of(int width, int height, int fps);

GstElement *make_audio_encoder(const char *factory);

// Creates the muxer of a recipe; an MP4 file puts its index before the frames, so a player can
// start before the whole file has arrived.
GstElement *make_muxer(const Recipe &recipe);

} // namespace vorbel::cli
