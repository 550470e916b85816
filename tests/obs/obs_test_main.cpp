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
//   --without-module    instead of the tests, checks the error of the plugin copied from the
//                       place without the vorbel.svp beside it
#include "tests/obs/obs_host.h"
#include "tests/obs/test_environment.h"
#include "tests/obs/test_sounds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace vorbel_test {

namespace {

TestFiles files;

namespace fs = std::filesystem;

// Copies the per-user plugin folder's vorbel-obs into plugins/ of folder, leaving out the
// module; returns the copy's plugin folder, spelt with "//" as a user may write it.
std::string copy_plugin_without_module(const std::string &from, const std::string &folder)
{
    const fs::path copy = fs::path(folder) / "plugins" / "vorbel-obs";
    fs::create_directories(copy);
    fs::copy(fs::path(from) / "vorbel-obs", copy, fs::copy_options::recursive);
    fs::remove(copy / "bin" / "64bit" / "vorbel.svp");
    return folder + "//plugins";
}

class ObsEnvironment : public ::testing::Environment {
public:
    ObsEnvironment(PluginPlace place, bool without_module)
        : place_(std::move(place)), without_module_(without_module)
    {
    }

    void SetUp() override
    {
        files.config_folder = dir_.file("config");
        files.music = dir_.file("music.wav");
        files.silence = dir_.file("silence.wav");
        write_music_wav(files.music);
        write_silent_wav(files.silence);
        if (without_module_)
            place_.folder = copy_plugin_without_module(place_.folder, dir_.path());
        start_obs(place_, files.config_folder);
    }

    // Quits OBS as a user does, with a vorbel source still in the scene on the output and
    // another one hidden in it (its eye closed before the scene went on): OBS destroys both on
    // the way out, which stops their frame threads too, the drawing one and the sleeping one.
    // Without a module no source draws, and OBS only quits.
    void TearDown() override
    {
        if (without_module_) {
            stop_obs();
            return;
        }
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
    bool without_module_;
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
void expect_error_naming_every_place();

} // namespace vorbel_test

int main(int argc, char **argv)
{
    using namespace vorbel_test;
    ::testing::InitGoogleTest(&argc, argv);
    PluginPlace place{PluginPlace::PER_USER, VORBEL_OBS_BUILD_PLUGINS};
    std::string screenshot;
    bool without_module = false;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (take_option(argv[i], "--plugins=", &value)) {
            place = parse_place(value);
        } else if (std::strcmp(argv[i], "--without-module") == 0) {
            without_module = true;
        } else if (!take_option(argv[i], "--screenshot=", &screenshot)) {
            std::fprintf(stderr,
                         "usage: %s [--plugins=DIR|user|system|root:DIR] [--screenshot=PNG] "
                         "[--without-module]\n",
                         argv[0]);
            return 1;
        }
    }
    if (without_module) {
        ::testing::RegisterTest("VorbelPluginWithoutModule", "NamesEveryPlaceLookedIn", nullptr,
                                nullptr, __FILE__, __LINE__, []() -> ::testing::Test * {
                                    struct WithoutModule : ::testing::Test {
                                        void TestBody() override
                                        {
                                            expect_error_naming_every_place();
                                        }
                                    };
                                    return new WithoutModule;
                                });
        ::testing::GTEST_FLAG(filter) = "VorbelPluginWithoutModule.*";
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
    ::testing::AddGlobalTestEnvironment(new ObsEnvironment(place, without_module));
    return RUN_ALL_TESTS();
}
