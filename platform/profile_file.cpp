// platform/profile_file.cpp - the profile (INI) file functions for systems that lack them.
// Reading follows the Windows rules: names match without regard to case, blanks are trimmed,
// one pair of quotes is stripped, the first matching section and key win. Writing changes only
// the bytes of the one value, key line or section it adds, through a flushed temporary file in
// the same folder renamed over the old one, so a failure leaves the old file as it was.
// Called by module/settings.cpp and the vorbel command. The file text lives in a std::string:
// profiles may be megabytes long with lines of any length, and these calls run only when
// settings are loaded or saved, never while a frame is drawn. Windows builds use the system's.
#ifndef _WIN32

#include "platform/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorbel {

constexpr int MAX_LINK_HOPS = 40;          // as many links as the kernel follows in one path
constexpr int TEMPORARY_ATTEMPTS = 100;    // names tried before giving up on a temporary file
constexpr size_t TEMPORARY_BASE_MAX = 100; // bytes of the profile's name kept in the temporary
constexpr size_t READ_CHUNK = 65536;       // bytes read per call while loading a profile
constexpr mode_t MODE_BITS = 07777;        // permission, set-id and sticky bits
constexpr mode_t NEW_FILE_MODE = 0666;     // a new profile, before the umask
constexpr mode_t TEMPORARY_MODE = 0600;    // a replacement, until it gets the old file's bits
static const char UTF8_BOM[] = "\xEF\xBB\xBF";
static const size_t UTF8_BOM_SIZE = sizeof UTF8_BOM - 1;

// Counts temporary files made by this process, so that two names in a row never collide.
static unsigned temporaryCount = 0;

// A name the caller passed, blanks trimmed.
struct NameText {
    const char *text;
    size_t length;
};

enum LineKind { LINE_BLANK, LINE_COMMENT, LINE_SECTION, LINE_KEY, LINE_OTHER };

// One line of the file text, as byte offsets into it.
struct ProfileLine {
    LineKind kind;
    size_t nameBegin, nameEnd;   // section or key name, blanks trimmed
    size_t valueBegin, valueEnd; // a key's value, blanks trimmed
    size_t next;                 // start of the next line, past this line's line end
};

// Where a key sits in the file text, or where it would go.
struct ProfileSpot {
    bool sectionFound;
    bool keyFound;
    size_t valueBegin, valueEnd; // the stored value, blanks trimmed, cut at a NUL (keyFound)
    size_t valueLineEnd;         // end of the value with whatever follows a NUL (keyFound)
    size_t sectionEnd;           // just past the section's last non-blank line (sectionFound)
};

// ---------------------------------------------------------------------------------------------
// The file text: lines, names and values

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

static bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

static char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

static NameText TrimName(const char *name)
{
    size_t length = std::strlen(name);
    while (length > 0 && IsBlank(*name)) {
        name++;
        length--;
    }
    while (length > 0 && IsBlank(name[length - 1]))
        length--;
    return {name, length};
}

// Moves begin and end inward past blanks.
static void TrimSpan(const std::string &text, size_t &begin, size_t &end)
{
    while (begin < end && IsBlank(text[begin]))
        begin++;
    while (end > begin && IsBlank(text[end - 1]))
        end--;
}

// Returns the end of a name or value: a NUL byte ends it as it ends a C string.
static size_t CutAtNul(const std::string &text, size_t begin, size_t end)
{
    const void *nul = std::memchr(text.data() + begin, '\0', end - begin);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text.data()) : end;
}

static bool NameEquals(const std::string &text, size_t begin, size_t end, NameText name)
{
    end = CutAtNul(text, begin, end);
    if (end - begin != name.length)
        return false;
    for (size_t i = 0; i < name.length; i++) {
        if (LowerAscii(text[begin + i]) != LowerAscii(name.text[i]))
            return false;
    }
    return true;
}

// Returns where the lines start: past a UTF-8 byte-order mark.
static size_t StartOfLines(const std::string &text)
{
    return text.compare(0, UTF8_BOM_SIZE, UTF8_BOM) == 0 ? UTF8_BOM_SIZE : 0;
}

// Returns the start of the line after the one that ends at lineEnd (CR LF, LF or CR).
static size_t SkipLineEnd(const std::string &text, size_t lineEnd)
{
    if (lineEnd >= text.size())
        return lineEnd;
    if (text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n')
        return lineEnd + 2;
    return lineEnd + 1;
}

// Splits "name = value" or "[name]" (after any blanks) into its parts.
static void ParseLineContent(const std::string &text, size_t begin, size_t end, ProfileLine &line)
{
    if (begin == end) {
        line.kind = LINE_BLANK;
    } else if (text[begin] == ';') {
        line.kind = LINE_COMMENT;
    } else if (text[begin] == '[') {
        // The last ']' closes the name, so "[vorbel] ; note" is section "vorbel".
        size_t close = text.rfind(']', end - 1);
        line.kind = (close != std::string::npos && close > begin) ? LINE_SECTION : LINE_OTHER;
        line.nameBegin = begin + 1;
        line.nameEnd = line.kind == LINE_SECTION ? close : begin + 1;
        TrimSpan(text, line.nameBegin, line.nameEnd);
    } else {
        const void *equals = std::memchr(text.data() + begin, '=', end - begin);
        size_t split =
            equals ? static_cast<size_t>(static_cast<const char *>(equals) - text.data()) : end;
        line.kind = equals ? LINE_KEY : LINE_OTHER;
        line.nameBegin = begin;
        line.nameEnd = split;
        line.valueBegin = equals ? split + 1 : end;
        line.valueEnd = end;
        TrimSpan(text, line.nameBegin, line.nameEnd);
        TrimSpan(text, line.valueBegin, line.valueEnd);
    }
}

static ProfileLine ParseLine(const std::string &text, size_t begin)
{
    ProfileLine line = {LINE_BLANK, begin, begin, begin, begin, begin};
    size_t end = begin;
    while (end < text.size() && !IsLineEnd(text[end]))
        end++;
    line.next = SkipLineEnd(text, end);
    TrimSpan(text, begin, end);
    ParseLineContent(text, begin, end, line);
    return line;
}

// Finds key in the first section named section; only that section is searched.
static ProfileSpot LocateKey(const std::string &text, NameText section, NameText key)
{
    ProfileSpot spot = {false, false, 0, 0, 0, 0};
    for (size_t at = StartOfLines(text); at < text.size();) {
        ProfileLine line = ParseLine(text, at);
        at = line.next;
        if (line.kind == LINE_SECTION) {
            if (spot.sectionFound)
                break;
            spot.sectionFound = NameEquals(text, line.nameBegin, line.nameEnd, section);
            spot.sectionEnd = line.next;
            continue;
        }
        if (!spot.sectionFound || line.kind == LINE_BLANK)
            continue;
        spot.sectionEnd = line.next;
        if (line.kind == LINE_KEY && NameEquals(text, line.nameBegin, line.nameEnd, key)) {
            spot.keyFound = true;
            spot.valueBegin = line.valueBegin;
            spot.valueEnd = CutAtNul(text, line.valueBegin, line.valueEnd);
            spot.valueLineEnd = line.valueEnd;
            return spot;
        }
    }
    return spot;
}

// Returns the line end that new lines get: the file's first one, LF when it has none.
static const char *LineEndOf(const std::string &text)
{
    size_t first = text.find_first_of("\r\n");
    if (first == std::string::npos || text[first] == '\n')
        return "\n";
    return text.compare(first, 2, "\r\n") == 0 ? "\r\n" : "\r";
}

// Returns the file text with key = value stored at spot; an added line always gets a line end,
// and a last line that had none gets one first.
static std::string StoreValue(const std::string &text, const ProfileSpot &spot, NameText section,
                              NameText key, NameText value)
{
    std::string result = text;
    if (spot.keyFound)
        return result.replace(spot.valueBegin, spot.valueLineEnd - spot.valueBegin, value.text,
                              value.length);
    const std::string lineEnd = LineEndOf(text);
    std::string added;
    size_t at = spot.sectionFound ? spot.sectionEnd : text.size();
    if (at > StartOfLines(text) && !IsLineEnd(text[at - 1]))
        added += lineEnd;
    if (!spot.sectionFound)
        added += "[" + std::string(section.text, section.length) + "]" + lineEnd;
    added += std::string(key.text, key.length) + "=" + std::string(value.text, value.length);
    added += lineEnd;
    return result.insert(at, added);
}

// ---------------------------------------------------------------------------------------------
// The file on disk

static bool ReadAll(int fd, std::string &text)
{
    static char chunk[READ_CHUNK];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            text.append(chunk, static_cast<size_t>(got));
    }
}

// Reads the whole of a regular file; false when it is missing (errno ENOENT), unreadable or
// not a regular file. O_NONBLOCK keeps a FIFO at the path from stalling the host.
static bool LoadProfileText(const char *path, std::string &text, struct stat &info)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool loaded = fstat(fd, &info) == 0;
    if (loaded && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        loaded = false;
    }
    if (loaded) {
        text.reserve(static_cast<size_t>(info.st_size));
        loaded = ReadAll(fd, text);
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return loaded;
}

static std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from fileName to the file they name, so that replacing the file keeps
// a link a link. A missing last component is fine: that is where a new file goes.
static bool ResolveProfilePath(const char *fileName, std::string &path)
{
    static char target[PATH_MAX];
    path = fileName;
    for (int hop = 0; hop < MAX_LINK_HOPS; hop++) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
            return false;
        std::string next(target, static_cast<size_t>(length));
        path = next[0] == '/' ? next : FolderOf(path) + next;
    }
    return false;
}

// Creates a new, empty file beside path, named after it, and returns its descriptor (-1 on
// failure). O_EXCL makes the name ours alone; the umask applies to mode as for any new file.
static int CreateTemporaryFile(const std::string &path, mode_t mode, std::string &temporary)
{
    std::string folder = FolderOf(path);
    std::string base = path.substr(folder.size(), TEMPORARY_BASE_MAX);
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; attempt++) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()),
                      temporaryCount++);
        temporary = folder + "." + base + suffix;
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

static bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR)
            return false;
        if (put > 0)
            done += static_cast<size_t>(put);
    }
    return true;
}

// Gives the replacement the old file's owner (where allowed) and permission bits; the owner
// goes first because changing it clears set-id bits.
static bool KeepOwnerAndMode(int fd, const struct stat &old)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only the owner or root may give a file away; the writer then keeps it.
    }
    return fchmod(fd, old.st_mode & MODE_BITS) == 0;
}

// Flushes the folder's entry for a renamed file; a failure here loses nothing already written.
static void SyncFolder(const std::string &path)
{
    std::string folder = FolderOf(path);
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Replaces the file at path with text: the old file (old, when it existed) stays whole until
// the flushed replacement is renamed over it, and a failed attempt leaves no temporary behind.
static bool ReplaceProfileFile(const std::string &path, const std::string &text,
                               const struct stat *old)
{
    std::string temporary;
    int fd = CreateTemporaryFile(path, old ? TEMPORARY_MODE : NEW_FILE_MODE, temporary);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, text) && (!old || KeepOwnerAndMode(fd, *old)) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) {
        SyncFolder(path);
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

// ---------------------------------------------------------------------------------------------
// The two profile functions

static uint32_t CopyCut(char *buffer, uint32_t size, const char *text, size_t length)
{
    size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

// A value that is one character, or whose quotes do not match, keeps its quotes.
static void StripQuotes(const char *&text, size_t &length)
{
    if (length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0]) {
        text++;
        length -= 2;
    }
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
    std::string text;
    struct stat info;
    ProfileSpot spot = {false, false, 0, 0, 0, 0};
    if (LoadProfileText(fileName, text, info))
        spot = LocateKey(text, TrimName(section), TrimName(key));
    if (!spot.keyFound)
        return CopyCut(buffer, size, defaultText, std::strlen(defaultText));
    const char *value = text.data() + spot.valueBegin;
    size_t length = spot.valueEnd - spot.valueBegin;
    StripQuotes(value, length);
    return CopyCut(buffer, size, value, length);
}

// Refuses names and values that would not read back as written: a line end would start a new
// line, '=' would end the key early, and a key starting with '[' or ';' reads as a section
// header or a comment.
static bool IsStorable(const char *section, const char *key, NameText keyName, const char *value)
{
    if (std::strpbrk(section, "\r\n") || std::strpbrk(key, "\r\n=") || std::strpbrk(value, "\r\n"))
        return false;
    return keyName.length > 0 && keyName.text[0] != '[' && keyName.text[0] != ';';
}

static bool IsValueStored(const std::string &text, const ProfileSpot &spot, NameText value)
{
    return spot.keyFound && spot.valueEnd - spot.valueBegin == value.length &&
           text.compare(spot.valueBegin, value.length, value.text, value.length) == 0;
}

int WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                               const char *fileName)
{
    if (!section || !key || !value || !fileName)
        return 0;
    NameText sectionName = TrimName(section), keyName = TrimName(key);
    NameText valueText = TrimName(value);
    std::string path;
    if (!IsStorable(section, key, keyName, value) || !ResolveProfilePath(fileName, path))
        return 0;
    std::string text;
    struct stat info;
    bool existed = LoadProfileText(path.c_str(), text, info);
    if (!existed && errno != ENOENT)
        return 0;
    ProfileSpot spot = LocateKey(text, sectionName, keyName);
    // The same value again leaves the file alone: no new inode, no new modification time.
    if (IsValueStored(text, spot, valueText))
        return 1;
    std::string stored = StoreValue(text, spot, sectionName, keyName, valueText);
    return ReplaceProfileFile(path, stored, existed ? &info : nullptr) ? 1 : 0;
}

} // namespace vorbel

#endif
