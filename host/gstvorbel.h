/* host/gstvorbel.h - the vorbelvis element: audio in, one vorbel frame per video frame out.
 *
 * The element type and its registration; everything else is private to gstvorbel.cpp.
 */
#ifndef VORBEL_HOST_GSTVORBEL_H
#define VORBEL_HOST_GSTVORBEL_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_VORBEL (gst_vorbel_get_type())
G_DECLARE_FINAL_TYPE(GstVorbel, gst_vorbel, GST, VORBEL, GstElement)

GST_ELEMENT_REGISTER_DECLARE(vorbelvis);

G_END_DECLS

#endif /* VORBEL_HOST_GSTVORBEL_H */
