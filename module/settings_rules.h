// module/settings_rules.h - how the three switches are kept in the profile file: the section,
// the keys, the text that marks a missing key and how a value's text reads as on or off.
// The module's settings (settings.cpp) and the vorbel command's config subcommand read and
// write the profile by these rules, so the two always agree.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorbel {

constexpr int SETTING_COUNT = 3;
constexpr uint32_t SETTING_VALUE_SIZE = 256; // bytes for a value read from the file
constexpr char SETTINGS_SECTION[] = "vorbel";
constexpr char MISSING_SETTING_TEXT[] = "99"; // the default that marks a key as missing

// The keys in the order they are read and written.
constexpr const char *SETTING_KEYS[SETTING_COUNT] = {"Blocky", "Seasick", "DynamicSize"};

// Returns whether a value's text switches its key on: its leading decimal number is non-zero
// (strtol, which saturates where atol may overflow), so "99", "099" and "+99" all switch on.
inline bool IsSettingTextOn(const char *text)
{
    constexpr int DECIMAL = 10;
    return std::strtol(text, nullptr, DECIMAL) != 0;
}

// Returns whether a value read with MISSING_SETTING_TEXT as default means the key is missing.
// NOTE: only the exact text "99" counts as missing, so "099" and "+99" are never written back.
inline bool IsSettingTextMissing(const char *text)
{
    return std::strcmp(text, MISSING_SETTING_TEXT) == 0;
}

} // namespace vorbel
