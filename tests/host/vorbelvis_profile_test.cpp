// tests/host/vorbelvis_profile_test.cpp - the vorbelvis element: the profile: its default folder,
// created on start and saved on stop, an unreadable one warned about, a switch stored while playing
// kept.
#include "tests/host/vorbelvis_harness.h"

using namespace vorbelvis_test;

namespace {

TEST(VorbelvisProfile, DefaultFollowsTheConfigFolder)
{
    TempDir dir;
    const std::string config = dir.file("config");
    const std::string home = dir.file("home");
    struct Case {
        const char *xdg;
        std::string expected;
    };
    const Case cases[] = {
        {config.c_str(), config + "/vorbel/vorbel.ini"},
        {nullptr, home + "/.config/vorbel/vorbel.ini"},
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        {"relative/config", home + "/.config/vorbel/vorbel.ini"},
    };
    ScopedEnv home_env("HOME", home.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "(unset)");
        ScopedEnv xdg_env("XDG_CONFIG_HOME", c.xdg);
        GstElement *vis = gst_element_factory_make("vorbelvis", nullptr);
        g_autofree gchar *profile = nullptr;
        g_object_get(vis, "profile", &profile, NULL);
        EXPECT_EQ(std::string(profile), c.expected);
        gst_object_unref(vis);
    }
}

// The profile's folder is made at the start and the module writes its switches at the stop.
TEST(VorbelvisProfile, CreatesTheFolderAndSavesOnStop)
{
    TempDir dir;
    const std::string profile = dir.file("deep/er/vorbel.ini");
    {
        Harness harness({{"profile", profile}}, audio_caps(RATE, 2), VIDEO_60);
        EXPECT_TRUE(fs::is_directory(dir.file("deep/er")));
        EXPECT_FALSE(fs::exists(profile));
        ASSERT_EQ(harness.push(make_signal(RATE, 2, 4 * FRAME_SAMPLES), RATE, 2, 1024, 0),
                  GST_FLOW_OK);
        std::vector<GstBuffer *> frames = harness.pull_all();
        EXPECT_EQ(frames.size(), 4u);
        unref_all(frames);
    }
    std::ifstream saved(profile);
    ASSERT_TRUE(saved.good());
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[vorbel]"), std::string::npos) << text;
    for (const char *key : {"Blocky=", "Seasick=", "DynamicSize=", "Version="})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
}

// A profile that is there but cannot be read (a folder, a FIFO without a writer, a device)
// gives one warning naming it when the element starts, and the stream plays to its end; the
// FIFO is never waited on.
TEST(VorbelvisProfile, WarnsAboutAnUnreadableProfileAndPlaysOn)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    struct Case {
        std::string profile;
        const char *problem;
    };
    const Case cases[] = {{dir.file("folder"), "Is a directory"},
                          {dir.file("fifo"), "not a regular file"},
                          {"/dev/zero", "not a regular file"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        g_autoptr(GError) parse_error = nullptr;
        GstElement *pipeline = gst_parse_launch(
            "audiotestsrc num-buffers=4 ! vorbelvis name=vis ! video/x-raw,width=32,height=32 ! "
            "fakesink",
            &parse_error);
        ASSERT_NE(pipeline, nullptr) << parse_error->message;
        g_autoptr(GstElement) vis = gst_bin_get_by_name(GST_BIN(pipeline), "vis");
        g_object_set(vis, "module", fresh_module_copy(dir).c_str(), "profile", c.profile.c_str(),
                     NULL);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
        int warnings = 0;
        GstMessage *message = nullptr;
        while ((message = gst_bus_timed_pop_filtered(
                    bus, PIPELINE_WAIT,
                    (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) !=
                   nullptr &&
               GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
            g_autoptr(GError) warning = nullptr;
            g_autofree gchar *debug = nullptr;
            gst_message_parse_warning(message, &warning, &debug);
            EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(vis));
            EXPECT_TRUE(g_error_matches(warning, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ));
            EXPECT_NE(std::string(warning->message).find(c.profile), std::string::npos)
                << warning->message;
            const std::string details = debug != nullptr ? debug : "";
            EXPECT_NE(details.find(c.problem), std::string::npos) << details;
            warnings++;
            gst_message_unref(message);
        }
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
        gst_message_unref(message);
        EXPECT_EQ(warnings, 1);
        guint64 frames = 0;
        g_object_get(vis, "frames-rendered", &frames, NULL);
        EXPECT_GT(frames, 0u);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

// A switch stored while the element plays (vorbel config set, through the same profile
// functions) stays when the element stops, though the profile lacked the key at the start:
// the stop writes back only the keys still missing.
TEST(VorbelvisProfile, KeepsASwitchStoredWhilePlaying)
{
    TempDir dir;
    const std::string profile = dir.file("vorbel.ini");
    std::ofstream(profile) << "[vorbel]\nBlocky=0\n";
    {
        Harness harness({{"module", fresh_module_copy(dir)}, {"profile", profile}},
                        audio_caps(RATE, 2), VIDEO_60);
        ASSERT_NE(vorbel::WritePrivateProfileStringA("vorbel", "DynamicSize", "0", profile.c_str()),
                  0);
        ASSERT_EQ(harness.push(make_signal(RATE, 2, 2 * FRAME_SAMPLES), RATE, 2, 1024, 0),
                  GST_FLOW_OK);
        std::vector<GstBuffer *> frames = harness.pull_all();
        EXPECT_EQ(frames.size(), 2u);
        unref_all(frames);
    }
    std::ifstream saved(profile);
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::string("[vorbel]\nBlocky=0\nDynamicSize=0\nSeasick=1\nVersion=") +
                        vorbel::VERSION_TEXT + "\n");
}

} // namespace
