// platform/profile_file.h - reading and writing one value of a profile (INI) file.
// On Windows these are the system's own functions from <windows.h>; elsewhere
// platform/profile_file.cpp provides them under the same names and signatures, so the settings
// code is the same text on every platform and the vorbel command edits profiles the same way.
// WriteMissingProfileStringA, a write that keeps a value stored meanwhile, exists on both.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

namespace vorbel {

constexpr DWORD MISSING_CHECK_SIZE = 256; // bytes read to tell a missing key from a stored one

// Stores value under key of section in fileName only while the key reads as missingText (it
// is absent, or holds exactly that text), so that a value another writer stored since the
// caller read the file stays; returns nonzero when the key then holds value or was left alone.
// NOTE: the system's profile functions take no lock across two calls, so a writer may still
// slip in between this read and the write; the window is as short as the two calls.
inline int WriteMissingProfileStringA(const char *section, const char *key, const char *value,
                                      const char *missingText, const char *fileName)
{
    if (!missingText)
        return 0;
    char current[MISSING_CHECK_SIZE] = {};
    GetPrivateProfileStringA(section, key, missingText, current, MISSING_CHECK_SIZE, fileName);
    if (std::strcmp(current, missingText) != 0)
        return 1;
    return WritePrivateProfileStringA(section, key, value, fileName);
}

} // namespace vorbel

#else

#include <cstdint>

namespace vorbel {

// Copies the value of key in section of fileName into buffer (defaultText when the file, the
// section or the key is missing), cut to size - 1 characters and NUL-terminated; returns the
// number of characters copied. Names match without regard to ASCII case.
uint32_t GetPrivateProfileStringA(const char *section, const char *key, const char *defaultText,
                                  char *buffer, uint32_t size, const char *fileName);

// Stores value under key in section of fileName, creating the file, section or key as needed and
// leaving every other byte of the file as it was; returns nonzero on success, 0 when the file was
// left untouched because the arguments were refused or the file could not be replaced.
int WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                               const char *fileName);

// Stores value under key like WritePrivateProfileStringA, but only while the key reads as
// missingText (it is absent, or holds exactly that text): the read that decides and the write
// happen under one writer's lock, so a value another writer stored since the caller read the
// file stays. Returns nonzero when the key then holds value or was left alone, 0 as above.
int WriteMissingProfileStringA(const char *section, const char *key, const char *value,
                               const char *missingText, const char *fileName);

} // namespace vorbel

#endif
