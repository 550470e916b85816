// host/plugin.cpp - the GStreamer plugin "vorbel" (libgstvorbel.so) and its one element.
// GStreamer calls plugin_init when it loads or scans the plugin file.
#include <gst/gst.h>

#include "host/gstvorbel.h"

// Registers vorbelvis with the plugin GStreamer is loading.
static gboolean plugin_init(GstPlugin *plugin)
{
    return GST_ELEMENT_REGISTER(vorbelvis, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vorbel,
                  "The vorbel music visualisation as a GStreamer element", plugin_init,
                  VORBEL_VERSION, "unknown", "vorbel", "vorbel")
