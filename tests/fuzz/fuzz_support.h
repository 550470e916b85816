// tests/fuzz/fuzz_support.h - what the fuzz targets share: failed properties, scratch files and
// the switch rule of the settings file, written out on its own to compare the module against.
// A broken property aborts, so libFuzzer keeps the input as a crash like any other fault.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vorbel_fuzz {

// Aborts with the property's text and where it is checked when it does not hold.
#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::vorbel_fuzz::FailProperty(#condition, __FILE__, __LINE__);                           \
    } while (0)

[[noreturn]] inline void FailProperty(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "property broken at %s:%d: %s\n", file, line, condition);
    std::abort();
}

// Returns a folder of this process's own under the system's temporary folder, made on the
// first call and removed at exit; every run of the target reuses it.
inline const std::string &ScratchFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorbel-fuzz-XXXXXX");
        FUZZ_REQUIRE(mkdtemp(&pattern[0]) != nullptr);
        return pattern;
    }();
    static const bool removeAtExit = std::atexit([] {
                                         std::error_code ignored;
                                         std::filesystem::remove_all(ScratchFolder(), ignored);
                                     }) == 0;
    (void)removeAtExit;
    return folder;
}

// Replaces the file at path with exactly these bytes.
inline void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    FUZZ_REQUIRE(file != nullptr);
    FUZZ_REQUIRE(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    FUZZ_REQUIRE(std::fclose(file) == 0);
}

// Returns the bytes of the file at path.
inline std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    FUZZ_REQUIRE(file != nullptr);
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

// Returns text up to its first NUL byte: what a C string of it holds.
inline std::string UpToNul(const std::string &text)
{
    return text.substr(0, std::strlen(text.c_str()));
}

// The switch rule, told apart from the module's code: the text's leading decimal number (white
// space, an optional sign, then digits) switches the setting on when it is non-zero, which is
// when one of its digits is. A number too long for any integer type is non-zero all the same.
inline bool SwitchIsOn(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    if (*text == '+' || *text == '-')
        text++;
    for (; *text >= '0' && *text <= '9'; text++) {
        if (*text != '0')
            return true;
    }
    return false;
}

// The text a missing key reads as; the exact text also marks a key as to be written back.
constexpr const char *MISSING_TEXT = "99";

// The module's keys in section "vorbel", in the order it reads and writes them.
constexpr const char *SETTINGS_SECTION = "vorbel";
constexpr const char *SWITCH_KEYS[3] = {"Blocky", "Seasick", "DynamicSize"};

} // namespace vorbel_fuzz
