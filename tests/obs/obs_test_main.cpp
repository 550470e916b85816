// tests/obs/obs_test_main.cpp - the OBS test host's entry point. It starts OBS once for all
// tests (an environment, so a failure to start fails every test) and chooses where the vorbel
// plugin comes from:
//   --plugins=DIR       a folder in OBS's per-user layout (default: the build folder's
//                       obs-plugins, where the build puts the plugin)
//   --plugins=user      OBS Studio's per-user plugin folder, where scripts/install --user
//                       puts it
//   --plugins=system    OBS's own plugin folders, where the package installs it
//   --plugins=root:DIR  OBS's own plugin folders under DIR (a package extracted there)
//   --screenshot=PNG    instead of the tests, writes a picture of two sources playing music
#include "tests/obs/obs_host.h"
#include "tests/obs/test_environment.h"
#include "tests/obs/test_sounds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vorbel_test {

namespace {

TestFiles files;

class ObsEnvironment : public ::testing::Environment {
public:
    explicit ObsEnvironment(PluginPlace place) : place_(std::move(place)) {}

    void SetUp() override
    {
        files.config_folder = dir_.file("config");
        files.music = dir_.file("music.wav");
        files.silence = dir_.file("silence.wav");
        write_music_wav(files.music);
        write_silent_wav(files.silence);
        start_obs(place_, files.config_folder);
    }

    // Quits OBS as a user does, with a vorbel source still in the scene on the output and
    // another one hidden in it (its eye closed before the scene went on): OBS destroys both on
    // the way out, which stops their frame threads too, the drawing one and the sleeping one.
    void TearDown() override
    {
        obs_scene_t *scene = obs_scene_create("left at quit");
        obs_source_t *shown = create_vorbel_source("left at quit", [](obs_data_t *) {});
        obs_source_t *hidden = create_vorbel_source("hidden at quit", [](obs_data_t *) {});
        obs_scene_add(scene, shown);
        obs_sceneitem_set_visible(obs_scene_add(scene, hidden), false);
        obs_source_release(shown);
        obs_source_release(hidden);
        obs_set_output_source(0, obs_scene_get_source(scene));
        obs_scene_release(scene);
        EXPECT_TRUE(wait_until([] { return frame_thread_count() == 2; }));
        stop_obs();
        EXPECT_EQ(frame_thread_count(), 0) << "frame threads left after OBS quit";
    }

private:
    PluginPlace place_;
    TempDir dir_;
};

bool take_option(const char *arg, const char *name, std::string *value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return false;
    *value = arg + length;
    return true;
}

PluginPlace parse_place(const std::string &value)
{
    std::string root;
    if (value == "system")
        return PluginPlace{PluginPlace::SYSTEM, ""};
    if (take_option(value.c_str(), "root:", &root))
        return PluginPlace{PluginPlace::SYSTEM, root};
    if (value == "user")
        return PluginPlace{PluginPlace::PER_USER, user_plugin_folder()};
    return PluginPlace{PluginPlace::PER_USER, value};
}

} // namespace

const TestFiles &test_files()
{
    return files;
}

void write_screenshot(const std::string &path);

} // namespace vorbel_test

int main(int argc, char **argv)
{
    using namespace vorbel_test;
    ::testing::InitGoogleTest(&argc, argv);
    PluginPlace place{PluginPlace::PER_USER, VORBEL_OBS_BUILD_PLUGINS};
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (take_option(argv[i], "--plugins=", &value)) {
            place = parse_place(value);
        } else if (!take_option(argv[i], "--screenshot=", &screenshot)) {
            std::fprintf(stderr,
                         "usage: %s [--plugins=DIR|user|system|root:DIR] [--screenshot=PNG]\n",
                         argv[0]);
            return 1;
        }
    }
    if (!screenshot.empty()) {
        ::testing::RegisterTest("Screenshot", "WritesPng", nullptr, nullptr, __FILE__, __LINE__,
                                [=]() -> ::testing::Test * {
                                    struct Shot : ::testing::Test {
                                        std::string path;
                                        void TestBody() override
                                        {
                                            write_screenshot(path);
                                        }
                                    };
                                    auto *shot = new Shot;
                                    shot->path = screenshot;
                                    return shot;
                                });
        ::testing::GTEST_FLAG(filter) = "Screenshot.*";
    }
    ::testing::AddGlobalTestEnvironment(new ObsEnvironment(place));
    return RUN_ALL_TESTS();
}
