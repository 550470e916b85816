// platform/profile_file.h - reading and writing one value of a profile (INI) file.
// On Windows these are the system's own functions from <windows.h>; elsewhere
// platform/profile_file.cpp provides them under the same names and signatures, so the settings
// code is the same text on every platform and the vorbel command edits profiles the same way.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

} // namespace vorbel

#endif
