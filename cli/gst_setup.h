// cli/gst_setup.h - starting GStreamer for the vorbel command and making its elements.
#pragma once

#include <gst/gst.h>

#include <initializer_list>
#include <string>

namespace vorbel::cli {

// Initialises GStreamer and loads the vorbelvis plugin found beside this program, if any.
void init_gstreamer(bool verbose);

// Creates an element; when its plugin is missing prints one line naming the Debian package
// that ships it and returns nullptr.
GstElement *make_element(const char *factory, const char *name = nullptr);

// Returns a queue limited by a count of frames alone: a limit in time or bytes would hold less
// than one frame at a low frame rate or a large size, and stall the pipeline. nullptr after an
// error line.
GstElement *make_frame_queue(int frames);

// Returns true when an element factory of that name is installed.
bool has_element(const char *factory);

// Returns true when a lone element of that factory reaches READY, i.e. its device opens.
bool element_opens(const char *factory);

// Returns the Debian package that ships an element factory ("" when not known).
const char *package_of(const char *factory);

// Adds the elements that have no parent yet to bin and links them in order; prints one error
// line and returns false when one is missing (nullptr) or a link fails.
bool add_chain(GstBin *bin, std::initializer_list<GstElement *> chain);

// Frees elements that were made but never added to a bin (nullptr entries are skipped).
void drop_elements(std::initializer_list<GstElement *> elements);

// Sets a property only when the element has it, so that a differing plugin version degrades.
void set_property_if_present(GstElement *element, const char *name, const GValue *value);

// Returns the factory name of an element (vp8enc, vorbelvis), else its object name.
std::string element_label(GstObject *object);

// Returns a GError's message without the trailing period GStreamer puts there.
std::string error_text(const GError *error);

} // namespace vorbel::cli
