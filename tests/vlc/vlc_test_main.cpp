// tests/vlc/vlc_test_main.cpp - runs the VLC tests; with --installed the player takes the
// plugin from VLC's own plugin folder (an installed package) instead of the build folder.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/vlc/vlc_host.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--installed") == 0)
            vorbel_vlc_test::UseInstalledPlugin();
    return RUN_ALL_TESTS();
}
