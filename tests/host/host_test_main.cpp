// tests/host/host_test_main.cpp - runs the host tests with GStreamer initialised once.
// GStreamer finds the plugin in the build folder's top and scans it in this process (a forked
// scanner would be an unsanitized program loading a sanitized plugin); the registry is kept per
// build folder. Listing the tests does not initialise GStreamer, so discovery needs no plugins.
// Every CRITICAL is fatal.
#include <gst/gst.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// GStreamer keeps caches and type data alive until exit, so leak reports say nothing here.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

class GStreamerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // This build's plugin comes first, ahead of any other vorbelvis on the path.
        const gchar *old_path = g_getenv("GST_PLUGIN_PATH");
        g_autofree gchar *path =
            old_path != nullptr && *old_path != '\0'
                ? g_strjoin(G_SEARCHPATH_SEPARATOR_S, VORBEL_PLUGIN_DIR, old_path, NULL)
                : g_strdup(VORBEL_PLUGIN_DIR);
        g_setenv("GST_PLUGIN_PATH", path, TRUE);
        g_setenv("GST_REGISTRY", VORBEL_TEST_REGISTRY, FALSE);
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        // Elements without a profile property write the default profile: keep it in the build.
        g_setenv("XDG_CONFIG_HOME", VORBEL_TEST_CONFIG_HOME, TRUE);
        gst_init(nullptr, nullptr);
        // A failed precondition inside GStreamer or the element (a CRITICAL) ends the run
        // here, as G_DEBUG=fatal-criticals would, instead of scrolling past in the log.
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GStreamerEnvironment);
    return RUN_ALL_TESTS();
}
