// tests/module/settings_test.cpp - the three switches loaded from and saved to a real profile
// file through svis3_OpenSettings and svis3_SaveSettings. Values are checked by reading them
// back through the profile functions, so the cases hold on every platform; the exact bytes of
// our own profile layer are checked where the platform has it.
#include "module/settings.h"
#include "module/version.h"
#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorbel;
using vorbel_test::PathExists;
using vorbel_test::ReadFileBytes;
using vorbel_test::ReadProfileValue;
using vorbel_test::WriteFileBytes;

namespace {

// What every save stamps as "Version": the release number the build made module/version.h with.
const std::string VERSION = VERSION_TEXT;

constexpr Settings START_SETTINGS = {0, 0, 1};
const char *const KEYS[] = {"Blocky", "Seasick", "DynamicSize"};

int32_t SwitchOf(const Settings &settings, int index)
{
    return index == 0 ? settings.blocky : index == 1 ? settings.seasick : settings.dynamicSize;
}

// Loads the settings from path; the entry points take a mutable name, as hosts pass it.
int Open(const std::string &path)
{
    std::string name = path;
    return svis3_OpenSettings(&name[0]);
}

int Save(const std::string &path)
{
    std::string name = path;
    return svis3_SaveSettings(&name[0]);
}

// Checks the switches in force: Blocky, Seasick, DynamicSize.
void ExpectSwitches(int32_t blocky, int32_t seasick, int32_t dynamicSize)
{
    EXPECT_EQ(CurrentSettings().blocky, blocky);
    EXPECT_EQ(CurrentSettings().seasick, seasick);
    EXPECT_EQ(CurrentSettings().dynamicSize, dynamicSize);
}

class SettingsFile : public vorbel_test::ProfileFolder {
protected:
    void TearDown() override
    {
        ApplySettings(START_SETTINGS);
        vorbel_test::ProfileFolder::TearDown();
    }
};

} // namespace

// Each key's stored text against the switch it gives (the leading decimal number, non-zero is
// on) and what the key reads after the next save: "1" when it was written back, which happens
// only for the text "99" (blanks and one pair of quotes are gone before the text is compared).
TEST_F(SettingsFile, ParsesEachValueAndWritesBackOnlyNinetyNine)
{
    struct Case {
        const char *stored;
        int32_t on;
        const char *afterSave;
    };
    const Case cases[] = {
        {"0", 0, "0"},       {"1", 1, "1"},     {"2", 1, "2"},     {"7abc", 1, "7abc"},
        {"abc", 0, "abc"},   {"", 0, ""},       {"-1", 1, "-1"},   {"099", 1, "099"},
        {"+99", 1, "+99"},   {"99", 1, "1"},    {" 99 ", 1, "1"},  {"\"99\"", 1, "1"},
        {"0x10", 0, "0x10"}, {"  -0", 0, "-0"}, {"99x", 1, "99x"}, {"98", 1, "98"},
        {"9 9", 1, "9 9"},   {" +7", 1, "+7"},  {"- 5", 0, "- 5"}, {"00", 0, "00"},
    };
    for (int index = 0; index < 3; index++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(KEYS[index]) + "=" + c.stored);
            // The other two keys hold the opposite switch, so a value landing in the wrong
            // switch shows.
            std::string file = PathOf("case.ini");
            std::string text = "[vorbel]\n";
            for (int other = 0; other < 3; other++)
                text += std::string(KEYS[other]) + "=" +
                        (other == index ? c.stored
                         : c.on         ? "0"
                                        : "1") +
                        "\n";
            WriteFileBytes(file, text);

            EXPECT_EQ(Open(file), 1);
            for (int other = 0; other < 3; other++)
                EXPECT_EQ(SwitchOf(CurrentSettings(), other), other == index ? c.on : !c.on)
                    << KEYS[other];
            EXPECT_EQ(Save(file), 1);
            for (int other = 0; other < 3; other++)
                EXPECT_EQ(ReadProfileValue(file, "vorbel", KEYS[other]), other == index
                                                                             ? c.afterSave
                                                                         : c.on ? "0"
                                                                                : "1")
                    << KEYS[other];
            EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
        }
    }
}

// A fresh file reads "99" for every key: all three switches turn on and are written back.
TEST_F(SettingsFile, TurnsAllOnForAFreshFileAndWritesThemBack)
{
    std::string file = PathOf("fresh.ini");
    EXPECT_EQ(Open(file), 1);
    EXPECT_FALSE(PathExists(file)) << "loading created the file";
    ExpectSwitches(1, 1, 1);
    EXPECT_EQ(Save(file), 1);
    for (const char *key : KEYS)
        EXPECT_EQ(ReadProfileValue(file, "vorbel", key), "1") << key;
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
#ifndef _WIN32
    EXPECT_EQ(ReadFileBytes(file),
              "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=" + VERSION + "\n");
#endif
}

// The first save cleared every write-back flag, so a second one writes only "Version": a
// switch the user changed in between keeps the user's value.
TEST_F(SettingsFile, SecondSaveWritesOnlyTheVersion)
{
    std::string file = PathOf("twice.ini");
    EXPECT_EQ(Open(file), 1);
    EXPECT_EQ(Save(file), 1);
    WriteFileBytes(file, "[vorbel]\nBlocky=0\nSeasick=1\nDynamicSize=1\nVersion=0.9\n");
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Blocky"), "0");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
#ifndef _WIN32
    EXPECT_EQ(ReadFileBytes(file),
              "[vorbel]\nBlocky=0\nSeasick=1\nDynamicSize=1\nVersion=" + VERSION + "\n");
#endif
}

TEST_F(SettingsFile, TreatsASectionWithOnlyTheVersionAsFresh)
{
    std::string file = PathOf("version.ini");
    WriteFileBytes(file, "[vorbel]\nVersion=" + VERSION + "\n");
    EXPECT_EQ(Open(file), 1);
    ExpectSwitches(1, 1, 1);
    EXPECT_EQ(Save(file), 1);
    for (const char *key : KEYS)
        EXPECT_EQ(ReadProfileValue(file, "vorbel", key), "1") << key;
#ifndef _WIN32
    EXPECT_EQ(ReadFileBytes(file),
              "[vorbel]\nVersion=" + VERSION + "\nBlocky=1\nSeasick=1\nDynamicSize=1\n");
#endif
}

// After loading a complete file the save touches only "Version"; the host's other sections
// and the user's layout stay as they were.
TEST_F(SettingsFile, ChangesOnlyTheVersionOfACompleteFile)
{
    std::string file = PathOf("complete.ini");
    const std::string before = "[host]\nskin=dark\n\n[vorbel]\nBlocky = 1\nSeasick=0 ; calm\n"
                               "DynamicSize=0\nVersion=1.00\n\n[next]\nx=1\n";
    WriteFileBytes(file, before);
    EXPECT_EQ(Open(file), 1);
    ExpectSwitches(1, 0, 0);
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Seasick"), "0 ; calm");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
    EXPECT_EQ(ReadProfileValue(file, "host", "skin"), "dark");
#ifndef _WIN32
    std::string after = before;
    after.replace(after.find("1.00"), 4, VERSION);
    EXPECT_EQ(ReadFileBytes(file), after);
#endif
}

// A key missing at the load that another writer stores before the save (vorbel config set
// while a player runs) keeps that writer's value; only the text "99" still counts as missing
// and is written back. Keys missing at both moments are written as before.
TEST_F(SettingsFile, KeepsAKeyStoredSinceTheLoad)
{
    struct Case {
        const char *storedMeanwhile;
        const char *afterSave;
    };
    const Case cases[] = {{"0", "0"}, {"5", "5"}, {"", ""}, {"099", "099"}, {"99", "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("DynamicSize=") + c.storedMeanwhile);
        std::string file = PathOf("meanwhile.ini");
        WriteFileBytes(file, "[vorbel]\nBlocky=0\n");
        EXPECT_EQ(Open(file), 1);
        ExpectSwitches(0, 1, 1);
        ASSERT_NE(
            WritePrivateProfileStringA("vorbel", "DynamicSize", c.storedMeanwhile, file.c_str()),
            0);
        EXPECT_EQ(Save(file), 1);
        EXPECT_EQ(ReadProfileValue(file, "vorbel", "Blocky"), "0");
        EXPECT_EQ(ReadProfileValue(file, "vorbel", "Seasick"), "1");
        EXPECT_EQ(ReadProfileValue(file, "vorbel", "DynamicSize"), c.afterSave);
        EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
#ifndef _WIN32
        EXPECT_EQ(ReadFileBytes(file), std::string("[vorbel]\nBlocky=0\nDynamicSize=") +
                                           c.afterSave + "\nSeasick=1\nVersion=" + VERSION + "\n");
#endif
    }
}

// Other sections holding the same keys are not the module's.
TEST_F(SettingsFile, ReadsOnlyItsOwnSection)
{
    std::string file = PathOf("others.ini");
    WriteFileBytes(file, "Blocky=0\n[other]\nBlocky=0\nSeasick=0\nDynamicSize=0\n");
    EXPECT_EQ(Open(file), 1);
    ExpectSwitches(1, 1, 1);
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "other", "Blocky"), "0");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Blocky"), "1");
}

// A null name changes nothing: not the switches, and not the write-back flags, which a later
// save to a real file still honours.
TEST_F(SettingsFile, IgnoresANullFileName)
{
    std::string file = PathOf("fresh.ini");
    EXPECT_EQ(Open(file), 1);
    ApplySettings({1, 0, 1});
    EXPECT_EQ(svis3_OpenSettings(nullptr), 1);
    ExpectSwitches(1, 0, 1);
    EXPECT_EQ(svis3_SaveSettings(nullptr), 1);
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Blocky"), "1");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Seasick"), "0");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "DynamicSize"), "1");
}

// A save that cannot write still clears the flags: the keys wait for the next load that finds
// them missing, so a save to a writable file afterwards stamps only "Version".
TEST_F(SettingsFile, DropsTheFlagsWhenTheSaveFails)
{
    std::string unwritable = PathOf("nowhere/p.ini");
    std::string file = PathOf("later.ini");
    EXPECT_EQ(Open(unwritable), 1);
    EXPECT_EQ(Save(unwritable), 1);
    EXPECT_FALSE(PathExists(unwritable));
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
    for (const char *key : KEYS)
        EXPECT_EQ(ReadProfileValue(file, "vorbel", key), "99") << key;
}

// Saving writes the switches in force, so a switch changed since the load is what goes out.
TEST_F(SettingsFile, WritesTheSwitchesInForce)
{
    std::string file = PathOf("applied.ini");
    EXPECT_EQ(Open(file), 1);
    ApplySettings({0, 1, 0});
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Blocky"), "0");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Seasick"), "1");
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "DynamicSize"), "0");
    EXPECT_EQ(Open(file), 1);
    ExpectSwitches(0, 1, 0);
}

// Putting the module back to its load state also forgets which keys were missing: a save then
// writes only "Version", as it does for a module that never loaded its settings.
TEST_F(SettingsFile, LoadStateForgetsTheMissingKeys)
{
    std::string file = PathOf("reset.ini");
    EXPECT_EQ(Open(file), 1);
    ExpectSwitches(1, 1, 1);
    ResetSettings();
    ExpectSwitches(0, 0, 1);
    EXPECT_EQ(Save(file), 1);
    EXPECT_EQ(ReadProfileValue(file, "vorbel", "Version"), VERSION);
    for (const char *key : KEYS)
        EXPECT_EQ(ReadProfileValue(file, "vorbel", key), "99") << key; // still missing
}
