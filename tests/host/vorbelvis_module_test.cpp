// tests/host/vorbelvis_module_test.cpp - the vorbelvis element: the module file it loads: missing
// and foreign files refused with an error, by default the one beside the plugin.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

// Brings the element in a pipeline to READY and returns the error it posted, if any.
GError *start_with_module(const std::string &module, GstStateChangeReturn *result)
{
    // The element goes into a pipeline because the pipeline brings the bus that the posted error
    // is read from.
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
    g_object_set(vis, "module", module.c_str(), NULL);
    // The bin takes over the new element's floating reference, so the one unref of the pipeline
    // below frees both.
    gst_bin_add(GST_BIN(pipeline), vis);
    *result = gst_element_set_state(pipeline, GST_STATE_READY);
    GError *error = nullptr;
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    // This pop does not wait: the change to READY runs in this thread, so an error it posts is
    // already queued. It has to come before the step to NULL, where a pipeline flushes its bus and
    // the message would be lost.
    if (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        gst_message_parse_error(message, &error, nullptr);
        gst_message_unref(message);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // The caller owns the error and frees it; it stays nullptr when no error message was on the
    // bus.
    return error;
}

// Each bad path must fail the change to READY and post an error whose domain, code and text tell
// the cause and name the path. The built module, started the same way at the end, must succeed,
// which shows that the file alone makes the difference.
TEST(VorbelvisModule, RefusesMissingAndForeignFilesWithAnError)
{
    TempDir dir;
    const std::string junk = dir.file("junk.svp");
    std::ofstream(junk) << "this is not a shared library\n";
    // A module file cut short in the middle of its code, as a half-copied install leaves it.
    const std::string cut = dir.file("cut.svp");
    fs::copy_file(VORBEL_MODULE_FILE, cut);
    fs::resize_file(cut, 30000);
    const std::string fakes = VORBEL_FAKE_MODULE_DIR;
    struct Case {
        std::string path;
        GQuark domain;
        gint code;
        const char *message_part;
    };
    // Three kinds of refusal: a path that is missing or no regular file, a regular file that
    // cannot be loaded, and a library that loads but is no vorbel module. The first two give
    // resource errors, the last a library error. The "." entry names the temporary folder itself,
    // which exists but is a folder.
    const Case cases[] = {
        {dir.file("missing.svp"), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
         "does not exist"},
        {"/dev/zero", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "is not a regular file"},
        {dir.file("."), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "is not a regular file"},
        {junk, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "could not be loaded"},
        {cut, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "could not be loaded"},
        {fakes + "/fake_no_export.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
        {fakes + "/fake_wrong_version.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
        {fakes + "/fake_wrong_name.svp", GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT,
         "is not a vorbel module"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        GstStateChangeReturn result;
        g_autoptr(GError) error = start_with_module(c.path, &result);
        EXPECT_EQ(result, GST_STATE_CHANGE_FAILURE);
        // Stops the test here, as the checks below read through the pointer.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, c.domain);
        EXPECT_EQ(error->code, c.code);
        EXPECT_NE(std::string(error->message).find(c.path), std::string::npos) << error->message;
        EXPECT_NE(std::string(error->message).find(c.message_part), std::string::npos)
            << error->message;
    }
    GstStateChangeReturn result;
    g_autoptr(GError) none = start_with_module(VORBEL_MODULE_FILE, &result);
    EXPECT_EQ(result, GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(none, nullptr);
}

// Without a module property the element uses the vorbel.svp beside the plugin file.
TEST(VorbelvisModule, DefaultsToTheModuleBesideThePlugin)
{
    GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
    ASSERT_NE(vis, nullptr);
    g_autofree gchar *module = nullptr;
    g_object_get(vis, "module", &module, NULL);
    g_autoptr(GstPluginFeature) factory = GST_PLUGIN_FEATURE(gst_element_factory_find("vorbelvis"));
    g_autoptr(GstPlugin) plugin = gst_plugin_feature_get_plugin(factory);
    const fs::path expected =
        fs::path(gst_plugin_get_filename(plugin)).parent_path() / "vorbel.svp";
    // Compares the files themselves and not the path texts, so a symbolic link or another spelling
    // of the folder passes. A path relative to the working directory could pass too, hence the
    // separate check that it is absolute.
    EXPECT_TRUE(fs::equivalent(fs::path(module), expected)) << module;
    EXPECT_TRUE(fs::path(module).is_absolute()) << module;
    gst_object_unref(vis);
}

} // namespace
