// module/settings.cpp - the three switches and their home in the host's profile file.
// Owns the switches and their write-back flags; the frame sequence, the waveform history and the
// rasteriser read the switches through CurrentSettings(). The host calls svis3_OpenSettings and
// svis3_SaveSettings with the path of its profile file; a key missing from section "vorbel"
// reads as "99", which both switches it on and marks it to be written back at the next save.
#include "module/settings.h"

#include "module/settings_rules.h"
#include "module/version.h"
#include "platform/profile_file.h"

#include <cstdio>

namespace vorbel {

constexpr size_t FORMAT_BUFFER_SIZE = 64; // bytes for a value formatted for the file
static const char VERSION_KEY[] = "Version";

// The switches in the order of SETTING_KEYS.
static int32_t Settings::*const settingFields[SETTING_COUNT] = {
    &Settings::blocky, &Settings::seasick, &Settings::dynamicSize};

// The switches in force, Blocky off, Seasick off and DynamicSize on until a load, and per key
// whether it was missing at the last load and has not been written since.
constexpr Settings SETTINGS_AT_LOAD = {0, 0, 1};
static Settings settings = SETTINGS_AT_LOAD;
static bool writeBack[SETTING_COUNT] = {false, false, false};

const Settings &CurrentSettings()
{
    return settings;
}

void ApplySettings(const Settings &newSettings)
{
    settings = newSettings;
}

void ResetSettings()
{
    settings = SETTINGS_AT_LOAD;
    for (bool &flag : writeBack)
        flag = false;
}

// Reads one key: IsSettingTextOn says whether it switches on, IsSettingTextMissing whether it
// is to be written back, so a fresh file turns all three on.
static void LoadSetting(int index, const char *fileName)
{
    char value[SETTING_VALUE_SIZE] = {};
    GetPrivateProfileStringA(SETTINGS_SECTION, SETTING_KEYS[index], MISSING_SETTING_TEXT, value,
                             SETTING_VALUE_SIZE, fileName);
    settings.*settingFields[index] = IsSettingTextOn(value) ? 1 : 0;
    writeBack[index] = IsSettingTextMissing(value);
}

// Writes one key if it was missing at the last load and is missing still: a value another
// writer stored since the load (the vorbel command while a player runs) is the user's and
// stays. The flag drops even when the write fails, so a failed write waits for a later load
// to find the key missing again.
static void SaveSetting(int index, const char *fileName)
{
    if (!writeBack[index])
        return;
    char value[FORMAT_BUFFER_SIZE] = {};
    std::snprintf(value, sizeof value, "%d", static_cast<int>(settings.*settingFields[index]));
    WriteMissingProfileStringA(SETTINGS_SECTION, SETTING_KEYS[index], value, MISSING_SETTING_TEXT,
                               fileName);
    writeBack[index] = false;
}

int svis3_OpenSettings(char *fileName)
{
    if (!fileName)
        return 1;
    for (int index = 0; index < SETTING_COUNT; index++)
        LoadSetting(index, fileName);
    return 1;
}

int svis3_SaveSettings(char *fileName)
{
    if (!fileName)
        return 1;
    for (int index = 0; index < SETTING_COUNT; index++)
        SaveSetting(index, fileName);
    WritePrivateProfileStringA(SETTINGS_SECTION, VERSION_KEY, VERSION_TEXT, fileName);
    return 1;
}

} // namespace vorbel
