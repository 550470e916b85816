/* host/frame_drawing.h - the element's frame drawing: one frame of the module into a buffer.
 *
 * A frame is one frame step of the core (core/frame_step.h: cleared to black unless the clearer
 * cleared it already, or the previous frame faded into it with trails, then drawn by the module)
 * from the audio record of the analysis window, and, for a 4:2:0 output, converted. A frame outside
 * the segments pushed is passed over: the animation moves on without a buffer. The element owns
 * everything drawing reads and writes; it hands it over as a VorbelFrameDrawing of pointers into
 * its own state, from its streaming thread only.
 */
#ifndef VORBEL_HOST_FRAME_DRAWING_H
#define VORBEL_HOST_FRAME_DRAWING_H

#include "core/analysis_window.h"
#include "core/audio_analysis.h"
#include "core/module_loader.h"
#include "host/frame_buffers.h"
#include "host/frame_clearer.h"
#include "host/yuv_output.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

/* What drawing a frame reads, and the last frame it keeps for trails; all of it the element's. */
struct VorbelFrameDrawing {
    GstElement *element;                  /* errors the application must see go out from it */
    vorbel_core::VorbelModule *module;    /* the instance's own copy */
    vorbel_core::AudioAnalysis *analysis; /* FFT plan of the audio record */
    vorbel_core::AnalysisWindow *window;  /* the newest 512 frames at 44.1 kHz */
    const GstAudioInfo *audio_info;       /* the window's sample format and channels */
    const GstVideoInfo *video_info;       /* the negotiated output */
    VorbelFrameBuffers *buffers;          /* where output buffers come from */
    VorbelClearer *clearer;               /* the next cleared buffer, when frames are large */
    VorbelYuvOutput *yuv;                 /* the working frame of a 4:2:0 output, or NULL */
    GstBuffer **previous_frame;           /* the last frame drawn, faded into the next */
};

/* Draws the frame whose audio ends at the window's newest sample into a new buffer (*out) and,
 * with trails, keeps it as the previous frame; host_word is the record's time word. On an error
 * no buffer is made. */
GstFlowReturn vorbel_frame_draw(const VorbelFrameDrawing *drawing, guint32 host_word, guint trails,
                                GstBuffer **out);

/* Moves the animation on by that frame without a buffer to push; with trails the frame is
 * drawn in full and kept as the previous frame, since the next one is drawn from it. */
GstFlowReturn vorbel_frame_pass_over(const VorbelFrameDrawing *drawing, guint32 host_word,
                                     guint trails);

#endif
