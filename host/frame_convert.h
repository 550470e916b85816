/* host/frame_convert.h - the drawn frame as 4:2:0 (I420) for video encoders.
 *
 * Encoders take 4:2:0; converting the element's 32-bit frames in a converter element cost
 * about 6.5 ms of one core a 1920x1080 frame, a fifth of a render's CPU time. The element
 * converts its own frames instead, where the frame is still in the cache, and clears the rows
 * it has read, which saves the separate pass that clearing a frame for the next one is.
 *
 * A pixel is a native 0x00RRGGBB word. Luma and chroma follow the colour matrix and range the
 * negotiated caps name (GstVideoColorimetry), as GStreamer's own converter computes them, so
 * a frame converted here and one converted there agree byte for byte. Chroma comes from each
 * pair of rows (an odd last row stands alone), halved across as GStreamer's converter halves
 * it for I420 with the caps' siting (see chroma_site below).
 * vorbel_frame_to_i420_c, one pixel at a time, is the reference; the SSE2 and AVX2 versions
 * beside it (host/frame_convert_paths.h) must match it byte for byte. A caller takes the
 * fastest one from vorbel_frame_convert_choose once per negotiation and keeps it.
 */
#ifndef VORBEL_HOST_FRAME_CONVERT_H
#define VORBEL_HOST_FRAME_CONVERT_H

#include <glib.h>
#include <gst/video/video.h>

/* The three planes of an I420 frame: luma width x height, chroma (width+1)/2 x (height+1)/2. */
typedef struct {
    guint8 *y, *u, *v;
    gsize y_stride, u_stride, v_stride;
} VorbelI420Planes;

/* The integer coefficients of one colour matrix and range, made once per negotiation. A
 * component is (c[0] * R + c[1] * G + c[2] * B + offset) / 256, rounded down and clamped to
 * 0..255, as GStreamer's converter computes it for 8-bit formats.
 * chroma_site is the negotiated siting (GstVideoInfo.chroma_site, which GStreamer sets to MPEG2
 * for caps above 576 rows that name no colorimetry, JPEG below, UNKNOWN when they name one):
 * with GST_VIDEO_CHROMA_SITE_H_COSITED a chroma sample weighs three columns 1:2:1, otherwise
 * it is the mean of its two. vorbel_yuv_coefficients sets it to UNKNOWN; callers copy the
 * info's siting in (coefficients.chroma_site = info.chroma_site). Rows are always paired:
 * vertically co-sited sitings, which caps strings do not reach, are not followed. */
typedef struct {
    gint32 y[3], u[3], v[3];    /* per R, G, B, in 1/256 steps */
    gint32 y_offset, uv_offset; /* 16 or 0, and 128, in 1/256 steps */
    GstVideoChromaSite chroma_site;
} VorbelYuvCoefficients;

/* Fills coefficients for the matrix and range of colorimetry; FALSE for a matrix it cannot
 * convert to (an RGB or unknown matrix). */
gboolean vorbel_yuv_coefficients(const GstVideoColorimetry *colorimetry,
                                 VorbelYuvCoefficients *coefficients);

/* Converts width x height pixels of frame (rows stride bytes apart) into planes; with clear,
 * sets every pixel it has converted to 0 afterwards, leaving the frame black for the next. */
typedef void (*VorbelFrameConvert)(guint8 *frame, gsize stride, guint width, guint height,
                                   const VorbelI420Planes *planes,
                                   const VorbelYuvCoefficients *coefficients, gboolean clear);

/* Returns the fastest conversion this build and this CPU run for these coefficients. */
VorbelFrameConvert vorbel_frame_convert_choose(const VorbelYuvCoefficients *coefficients);

/* The plain conversion, one pixel at a time: the reference. */
void vorbel_frame_to_i420_c(guint8 *frame, gsize stride, guint width, guint height,
                            const VorbelI420Planes *planes,
                            const VorbelYuvCoefficients *coefficients, gboolean clear);

#endif /* VORBEL_HOST_FRAME_CONVERT_H */
