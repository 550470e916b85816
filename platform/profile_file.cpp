// platform/profile_file.cpp - the profile (INI) file functions for systems that lack them.
// A read finds the key in the file's text (profile_text.cpp); a write changes only the bytes of
// the one value, key line or section it adds, and replaces the file crash-safely under a
// writer's lock (file_replace.cpp), so a failure leaves the old file as it was and writers in
// other processes never lose each other's values. Called by module/settings.cpp and the vorbel
// command. The file text is the one heap block, freed before each call returns: profiles may
// be megabytes long, and these calls run only when settings load or save, never while a frame
// is drawn.
#ifndef _WIN32

#include "platform/profile_file.h"

#include "platform/file_replace.h"
#include "platform/profile_text.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vorbel {

static uint32_t CopyCut(char *buffer, uint32_t size, const char *text, size_t length)
{
    size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

uint32_t GetPrivateProfileStringA(const char *section, const char *key, const char *defaultText,
                                  char *buffer, uint32_t size, const char *fileName)
{
    if (!buffer || size == 0)
        return 0;
    if (!defaultText)
        defaultText = "";
    if (!section || !key || !fileName)
        return CopyCut(buffer, size, "", 0);
    ProfileText text = {nullptr, 0};
    struct stat info;
    ProfileSpot spot = {false, false, 0, 0, 0, 0};
    if (LoadProfileText(fileName, text, info))
        spot = LocateKey(text, TrimName(section), TrimName(key));
    TextSpan value = {defaultText, std::strlen(defaultText)};
    if (spot.keyFound)
        value = StripQuotes({text.data + spot.valueBegin, spot.valueEnd - spot.valueBegin});
    uint32_t copied = CopyCut(buffer, size, value.data, value.size);
    ReleaseProfileText(text);
    return copied;
}

// Refuses names and values that would not read back as written: a line end would start a new
// line, '=' would end the key early, and a key starting with '[' or ';' reads as a section
// header or a comment.
static bool IsStorable(const char *section, const char *key, TextSpan keyName, const char *value)
{
    if (std::strpbrk(section, "\r\n") || std::strpbrk(key, "\r\n=") || std::strpbrk(value, "\r\n"))
        return false;
    return keyName.size > 0 && keyName.data[0] != '[' && keyName.data[0] != ';';
}

// Tells whether the key at spot reads as text: its value, or text itself when the key is
// missing, is exactly that text.
static bool ReadsAs(const ProfileText &text, const ProfileSpot &spot, const char *expected)
{
    const size_t length = std::strlen(expected);
    if (!spot.keyFound)
        return true;
    TextSpan value = StripQuotes({text.data + spot.valueBegin, spot.valueEnd - spot.valueBegin});
    return value.size == length && std::memcmp(value.data, expected, length) == 0;
}

// Stores value under key, unless onlyWhenReading is given and the key reads as something else;
// the read that decides and the write happen under one writer's lock.
static int StoreProfileValue(const char *section, const char *key, const char *value,
                             const char *onlyWhenReading, const char *fileName)
{
    if (!section || !key || !value || !fileName)
        return 0;
    TextSpan sectionName = TrimName(section), keyName = TrimName(key);
    TextSpan valueText = TrimName(value);
    const char *profilePath =
        IsStorable(section, key, keyName, value) ? ResolveProfilePath(fileName) : nullptr;
    if (!profilePath)
        return 0;
    bool created = false;
    int fd = OpenLockedProfile(profilePath, created);
    if (fd < 0)
        return 0;
    ProfileText text = {nullptr, 0};
    struct stat info;
    bool stored = false;
    if (ReadProfileText(fd, text, info)) {
        ProfileSpot spot = LocateKey(text, sectionName, keyName);
        // The same value again leaves the file alone: no new inode, no new modification time;
        // so does a key that no longer reads as the caller expects.
        stored = IsValueStored(text, spot, valueText) ||
                 (onlyWhenReading && !ReadsAs(text, spot, onlyWhenReading));
        if (!stored) {
            TextSpan pieces[MAX_PIECES];
            int count = ComposeProfile(text, spot, sectionName, keyName, valueText, pieces);
            stored = ReplaceProfileFile(profilePath, pieces, count, &info);
        }
    }
    // A failed first write leaves no empty file behind.
    if (!stored && created)
        unlink(profilePath);
    ReleaseProfileText(text);
    int saved = errno;
    close(fd); // releases the lock
    errno = saved;
    return stored ? 1 : 0;
}

int WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                               const char *fileName)
{
    return StoreProfileValue(section, key, value, nullptr, fileName);
}

int WriteMissingProfileStringA(const char *section, const char *key, const char *value,
                               const char *missingText, const char *fileName)
{
    return missingText ? StoreProfileValue(section, key, value, missingText, fileName) : 0;
}

} // namespace vorbel

#endif
