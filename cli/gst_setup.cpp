// cli/gst_setup.cpp - initialises GStreamer for the vorbel command and creates its elements.
// The vorbelvis plugin is looked up beside the executable (the build folder, where CMake puts
// vorbel, libgstvorbel.so and vorbel.svp together) and where it is installed, and loaded by
// file name, so a build tree runs with no GST_PLUGIN_PATH and nothing is left in the registry.
#include "cli/gst_setup.h"

#include "cli/error_report.h"
#include "cli/options.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr const char *PLUGIN_FILE = "libgstvorbel.so";

// Where an element's plugin comes from, for the "install PACKAGE" hint.
struct FactoryPackage {
    const char *factory;
    const char *package;
};

constexpr FactoryPackage FACTORY_PACKAGES[] = {
    {"vorbelvis", "the vorbel plugin libgstvorbel.so, built beside the vorbel command"},
    {"appsrc", "gstreamer1.0-plugins-base"},
    {"appsink", "gstreamer1.0-plugins-base"},
    {"uridecodebin", "gstreamer1.0-plugins-base"},
    {"decodebin", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"audioresample", "gstreamer1.0-plugins-base"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"vorbisenc", "gstreamer1.0-plugins-base"},
    {"vp8enc", "gstreamer1.0-plugins-good"},
    {"webmmux", "gstreamer1.0-plugins-good"},
    {"matroskamux", "gstreamer1.0-plugins-good"},
    {"mp4mux", "gstreamer1.0-plugins-good"},
    {"pngenc", "gstreamer1.0-plugins-good"},
    {"multifilesink", "gstreamer1.0-plugins-good"},
    {"autoaudiosink", "gstreamer1.0-plugins-good"},
    {"autovideosink", "gstreamer1.0-plugins-good"},
    {"pulsesrc", "gstreamer1.0-plugins-good"},
    {"x264enc", "gstreamer1.0-plugins-ugly"},
    {"openh264enc", "gstreamer1.0-plugins-bad"},
    {"h264parse", "gstreamer1.0-plugins-bad"},
    {"voaacenc", "gstreamer1.0-plugins-bad"},
    {"avenc_aac", "gstreamer1.0-libav"},
    {"ximagesink", "gstreamer1.0-x"},
    {"xvimagesink", "gstreamer1.0-x"},
    {"textoverlay", "gstreamer1.0-x"},
};

// Returns the folder holding this program, from /proc/self/exe; "" when unknown.
std::string program_folder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    const char *slash = std::strrchr(path, '/');
    return slash ? std::string(path, slash - path) : "";
}

// Returns the plugin file beside the program (a build folder) or where an install puts it,
// VORBEL_PLUGIN_DIR_FROM_BIN (from CMake) away from the program's folder; "" when neither has it.
std::string find_plugin_file()
{
    const std::string folder = program_folder();
    if (folder.empty())
        return "";
    const std::string candidates[] = {
        folder + "/" + PLUGIN_FILE,
        folder + "/" + VORBEL_PLUGIN_DIR_FROM_BIN + "/" + PLUGIN_FILE,
    };
    for (const std::string &candidate : candidates) {
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return "";
}

} // namespace

void init_gstreamer(bool verbose)
{
    // The window title and the PulseAudio client name come from the application name.
    g_set_prgname("vorbel");
    g_set_application_name("vorbel");
    gst_init(nullptr, nullptr);
    const std::string plugin_file = find_plugin_file();
    if (plugin_file.empty())
        return;
    GError *error = nullptr;
    GstPlugin *plugin = gst_plugin_load_file(plugin_file.c_str(), &error);
    if (plugin) {
        gst_object_unref(plugin);
    } else {
        if (verbose)
            warn(plugin_file, "cannot load: " + error_text(error));
        g_clear_error(&error);
    }
}

bool has_element(const char *factory)
{
    GstElementFactory *found = gst_element_factory_find(factory);
    if (!found)
        return false;
    gst_object_unref(found);
    return true;
}

bool element_opens(const char *factory)
{
    GstElement *probe = gst_pipeline_new("probe");
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        gst_object_unref(probe);
        return false;
    }
    gst_bin_add(GST_BIN(probe), element);
    const bool ready = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return ready;
}

const char *package_of(const char *factory)
{
    for (const FactoryPackage &entry : FACTORY_PACKAGES) {
        if (std::strcmp(entry.factory, factory) == 0)
            return entry.package;
    }
    return "";
}

GstElement *make_element(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (element)
        return element;
    const std::string package = package_of(factory);
    report(factory,
           "GStreamer element missing" + (package.empty() ? "" : " (install " + package + ")"));
    return nullptr;
}

GstElement *make_frame_queue(int frames)
{
    GstElement *queue = make_element("queue");
    if (queue)
        g_object_set(queue, "max-size-buffers", static_cast<guint>(frames), "max-size-bytes", 0u,
                     "max-size-time", static_cast<guint64>(0), nullptr);
    return queue;
}

bool add_chain(GstBin *bin, std::initializer_list<GstElement *> chain)
{
    for (GstElement *element : chain) {
        if (!element)
            return false;
    }
    GstElement *previous = nullptr;
    for (GstElement *element : chain) {
        // A tee, a muxer or the visualiser's end may be in the bin already.
        if (!GST_OBJECT_PARENT(element))
            gst_bin_add(bin, element);
        if (previous && !gst_element_link(previous, element)) {
            return report(element_label(GST_OBJECT(previous)) + " to " +
                              element_label(GST_OBJECT(element)),
                          "cannot be linked");
        }
        previous = element;
    }
    return true;
}

void drop_elements(std::initializer_list<GstElement *> elements)
{
    for (GstElement *element : elements) {
        if (element)
            gst_object_unref(gst_object_ref_sink(element));
    }
}

void set_property_if_present(GstElement *element, const char *name, const GValue *value)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), name))
        g_object_set_property(G_OBJECT(element), name, value);
}

std::string element_label(GstObject *object)
{
    if (GST_IS_ELEMENT(object)) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(object));
        if (factory)
            return gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    }
    return GST_OBJECT_NAME(object);
}

std::string error_text(const GError *error)
{
    if (!error || !error->message)
        return "unknown error";
    std::string text = error->message;
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace vorbel::cli
