// tests/vlc/vlc_test_main.cpp - runs the VLC tests. The player takes the plugin from the build
// folder; with --installed from VLC's own plugin folder (an installed package), with
// --plugin-path=FOLDER from that folder through VLC_PLUGIN_PATH (a per-user install).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/vlc/vlc_host.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string folder_option = "--plugin-path=";
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--installed") == 0)
            vorbel_vlc_test::UseInstalledPlugin();
        else if (folder_option.compare(0, folder_option.size(), argv[i], folder_option.size()) == 0)
            vorbel_vlc_test::UsePluginFolder(argv[i] + folder_option.size());
    }
    return RUN_ALL_TESTS();
}
