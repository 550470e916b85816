// tests/vlc/without_module_test.cpp - the plugin copied without the vorbel.svp beside it: its
// error names every place it looked in. Run alone (vorbel_vlc_tests --without-module), since no
// player of that VLC can draw.
#include "tests/vlc/without_module_test.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/vlc/test_audio.h"
#include "tests/vlc/vlc_host.h"

namespace fs = std::filesystem;

namespace vorbel_vlc_test {

namespace {

constexpr const char *PLUGIN_FILE = "libvorbel_plugin.so";
constexpr std::chrono::seconds WAIT_LIMIT{60};

} // namespace

std::string CopyPluginWithoutModule(const std::string &folder)
{
    const fs::path copy = fs::path(folder) / "visualization";
    fs::create_directories(copy);
    fs::copy_file(fs::path(ExpectedPluginFolder()) / PLUGIN_FILE, copy / PLUGIN_FILE);
    return folder;
}

// The place beside the plugin comes first, where the plugin's package puts the module, then
// the installed one.
void ExpectErrorNamingEveryPlace(const std::string &work_folder)
{
    const std::string own = ExpectedPluginFolder() + "/vorbel.svp";
    const std::string installed = std::string(VORBEL_INSTALLED_MODULE_DIR) + "/vorbel.svp";
    ASSERT_FALSE(fs::exists(own)) << own;
    ASSERT_FALSE(fs::exists(installed)) << "an installed module stands in";

    HostOptions options;
    options.y4m = work_folder + "/frames.y4m";
    options.profile = work_folder + "/profile.ini";
    const std::string audio = work_folder + "/music.wav";
    ASSERT_TRUE(WriteTestWav(audio, {{Sound::MUSIC, 0.5}}));
    VlcHost host(options);
    ASSERT_EQ(host.StartError(), "");
    ASSERT_TRUE(host.Play(audio));
    EXPECT_TRUE(host.WaitForEnd(WAIT_LIMIT)) << host.Warnings();
    const std::string expected =
        "no vorbel module file was found; looked for \"" + own + "\", then \"" + installed + "\"";
    const std::vector<std::string> messages = host.PluginMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end())
        << "no plugin message " << expected << "\n"
        << host.Warnings();
}

} // namespace vorbel_vlc_test
