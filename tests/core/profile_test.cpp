// tests/core/profile_test.cpp - the core's profile unit: the default path touches nothing, the
// folder is made through missing parents and refused under a file, the readability check names
// a folder, a FIFO and a device without blocking, and a switch read back keeps the module's
// rules (a missing key is on, "099" is on but set, an unknown key is refused).
#include "core/profile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class Profile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("core-profile-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }
    // Writes text into the file at name inside dir and returns its path.
    std::string write_file(const std::string &name, const std::string &text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    fs::path dir;
};

TEST_F(Profile, DefaultPathMakesNoFolder)
{
    const char *saved = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EXPECT_EQ(vorbel_core::DefaultProfilePath(), (dir / "config/vorbel/vorbel.ini").string());
    EXPECT_FALSE(fs::exists(dir / "config"));
    if (saved)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Profile, FolderIsMadeThroughMissingParentsAndRefusedUnderAFile)
{
    const std::string deep = (dir / "a/b/c/vorbel.ini").string();
    ASSERT_TRUE(vorbel_core::MakeProfileFolder(deep));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(fs::exists(deep));
    // A second time finds every folder there.
    EXPECT_TRUE(vorbel_core::MakeProfileFolder(deep));

    const std::string file = write_file("plain", "x");
    errno = 0;
    EXPECT_FALSE(vorbel_core::MakeProfileFolder(file + "/sub/vorbel.ini"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch(file + "/sub/vorbel.ini", "Blocky", true));
}

TEST_F(Profile, ReadProblemNamesWhatCannotBeReadWithoutBlocking)
{
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir / "folder");
    struct Case {
        std::string path;
        std::string problem;
    } cases[] = {
        {(dir / "missing.ini").string(), ""},
        {write_file("empty.ini", ""), ""},
        {write_file("full.ini", "[vorbel]\nBlocky=0\n"), ""},
        {(dir / "folder").string(), "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {write_file("file", "x") + "/under.ini", "Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorbel_core::ProfileReadProblem(c.path), c.problem);
    }
}

TEST_F(Profile, SwitchesReadBackByTheModulesRules)
{
    const std::string profile = (dir / "new/vorbel.ini").string();
    ASSERT_TRUE(vorbel_core::WriteProfileSwitch(profile, "Blocky", false));
    ASSERT_TRUE(vorbel_core::WriteProfileSwitch(profile, "Seasick", true));

    const vorbel_core::ProfileSwitch blocky = vorbel_core::ReadProfileSwitch(profile, "Blocky");
    EXPECT_TRUE(blocky.set);
    EXPECT_FALSE(blocky.on);
    EXPECT_EQ(blocky.text, "0");
    const vorbel_core::ProfileSwitch seasick = vorbel_core::ReadProfileSwitch(profile, "Seasick");
    EXPECT_TRUE(seasick.set && seasick.on);
    const vorbel_core::ProfileSwitch size = vorbel_core::ReadProfileSwitch(profile, "DynamicSize");
    EXPECT_FALSE(size.set);
    EXPECT_TRUE(size.on);

    // Only the exact marker text counts as missing; its look-alikes are set and on.
    const std::string written = write_file("hand.ini", "[vorbel]\nBlocky=099\nSeasick=+99\n");
    for (const char *key : {"Blocky", "Seasick"}) {
        SCOPED_TRACE(key);
        const vorbel_core::ProfileSwitch value = vorbel_core::ReadProfileSwitch(written, key);
        EXPECT_TRUE(value.set && value.on);
    }
    EXPECT_EQ(vorbel_core::ReadProfileSwitch(written, "Blocky").text, "099");
}

TEST_F(Profile, OnlyTheModulesSwitchNamesAreWritten)
{
    EXPECT_STREQ(vorbel_core::FindProfileSwitch("dynamicsize"), "DynamicSize");
    EXPECT_STREQ(vorbel_core::FindProfileSwitch("BLOCKY"), "Blocky");
    EXPECT_EQ(vorbel_core::FindProfileSwitch("Wobbly"), nullptr);
    EXPECT_EQ(vorbel_core::FindProfileSwitch(nullptr), nullptr);

    const std::string profile = (dir / "vorbel.ini").string();
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch(profile, "blocky", true));
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch(profile, "Wobbly", true));
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch(profile, nullptr, true));
    EXPECT_FALSE(vorbel_core::WriteProfileSwitch("", "Blocky", true));
    EXPECT_FALSE(fs::exists(profile));
}

// The hosts list the switches by index (OBS's properties, the page's toggles): the module's
// keys in the order the profile file holds them, and nothing past them.
TEST_F(Profile, SwitchesAreListedInTheModulesOrder)
{
    const char *expected[] = {"Blocky", "Seasick", "DynamicSize"};
    ASSERT_EQ(vorbel_core::PROFILE_SWITCH_COUNT, 3);
    for (int i = 0; i < vorbel_core::PROFILE_SWITCH_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(vorbel_core::ProfileSwitchName(i), expected[i]);
    }
    EXPECT_EQ(vorbel_core::ProfileSwitchName(-1), nullptr);
    EXPECT_EQ(vorbel_core::ProfileSwitchName(vorbel_core::PROFILE_SWITCH_COUNT), nullptr);

    // Each listed name is one the profile unit writes and reads back.
    const std::string profile = (dir / "listed.ini").string();
    for (int i = 0; i < vorbel_core::PROFILE_SWITCH_COUNT; i++)
        ASSERT_TRUE(
            vorbel_core::WriteProfileSwitch(profile, vorbel_core::ProfileSwitchName(i), i == 1));
    for (int i = 0; i < vorbel_core::PROFILE_SWITCH_COUNT; i++)
        EXPECT_EQ(vorbel_core::ReadProfileSwitch(profile, expected[i]).on, i == 1);
}

} // namespace
