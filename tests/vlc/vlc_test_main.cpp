// tests/vlc/vlc_test_main.cpp - runs the VLC tests. The player takes the plugin from the build
// folder; with --installed from VLC's own plugin folder (an installed package), with
// --plugin-path=FOLDER from that folder through VLC_PLUGIN_PATH (a per-user install). With
// --without-module, instead of the tests, it checks the error of that plugin copied alone.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/vlc/vlc_host.h"
#include "tests/vlc/without_module_test.h"

namespace {

// Registers the one test of a run --without-module, in a folder of its own made here.
std::string RegisterWithoutModuleTest()
{
    char pattern[] = "/tmp/vorbel-vlc-test-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "";
    vorbel_vlc_test::UsePluginFolder(vorbel_vlc_test::CopyPluginWithoutModule(folder));
    testing::RegisterTest("VorbelVlcWithoutModule", "NamesEveryPlaceLookedIn", nullptr, nullptr,
                          __FILE__, __LINE__, [folder]() -> testing::Test * {
                              struct WithoutModule : testing::Test {
                                  std::string folder;
                                  void TestBody() override
                                  {
                                      vorbel_vlc_test::ExpectErrorNamingEveryPlace(folder);
                                  }
                              };
                              auto *test = new WithoutModule;
                              test->folder = folder;
                              return test;
                          });
    testing::GTEST_FLAG(filter) = "VorbelVlcWithoutModule.*";
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string folder_option = "--plugin-path=";
    bool without_module = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--installed") == 0)
            vorbel_vlc_test::UseInstalledPlugin();
        else if (folder_option.compare(0, folder_option.size(), argv[i], folder_option.size()) == 0)
            vorbel_vlc_test::UsePluginFolder(argv[i] + folder_option.size());
        else if (std::strcmp(argv[i], "--without-module") == 0)
            without_module = true;
    }
    const std::string folder = without_module ? RegisterWithoutModuleTest() : "";
    const int result = RUN_ALL_TESTS();
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    return result;
}
