// platform/profile_file.cpp - the profile (INI) file functions for systems that lack them.
// Reading follows the Windows rules: names match without regard to case, blanks are trimmed,
// one pair of quotes is stripped, the first matching section and key win. Writing changes only
// the bytes of the one value, key line or section it adds, through a flushed temporary file in
// the same folder renamed over the old one, so a failure leaves the old file as it was. A writer
// holds a lock on the file from reading it to the rename, so that writers in other processes
// (two vorbel config set, a player saving) never lose each other's values.
// Called by module/settings.cpp and the vorbel command. Paths live in static buffers; the file
// text is the one heap block, freed before each call returns: profiles may be megabytes long,
// and these calls run only when settings load or save, never while a frame is drawn.
#ifndef _WIN32

#include "platform/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorbel {

constexpr int MAX_LINK_HOPS = 40;       // as many links as the kernel follows in one path
constexpr int TEMPORARY_ATTEMPTS = 100; // names tried before giving up on a temporary file
constexpr int TEMPORARY_BASE_MAX = 100; // bytes of the profile's name kept in the temporary
constexpr mode_t MODE_BITS = 07777;     // permission, set-id and sticky bits
constexpr mode_t NEW_FILE_MODE = 0666;  // a new profile, before the umask
constexpr mode_t TEMPORARY_MODE = 0600; // a replacement, until it gets the old file's bits
constexpr int MAX_PIECES = 12;          // spans of text that make up a replacement file
static const char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_BOM_SIZE = sizeof UTF8_BOM - 1;

static char profilePath[PATH_MAX];   // the file a write replaces, links followed
static char linkTarget[PATH_MAX];    // one link's target while following links
static char temporaryPath[PATH_MAX]; // the replacement while it is written
static char folderPath[PATH_MAX];    // the folder whose entry is flushed after the rename
static unsigned temporaryCount = 0;  // temporaries made by this process: no name twice

// The whole file, in one block from malloc (data may be null when size is 0).
struct ProfileText {
    char *data;
    size_t size;
};

// A run of bytes: a name the caller passed (blanks trimmed), or a piece of a replacement file.
struct TextSpan {
    const char *data;
    size_t size;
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

static TextSpan TrimName(const char *name)
{
    size_t size = std::strlen(name);
    while (size > 0 && IsBlank(*name)) {
        name++;
        size--;
    }
    while (size > 0 && IsBlank(name[size - 1]))
        size--;
    return {name, size};
}

// Moves begin and end inward past blanks.
static void TrimSpan(const ProfileText &text, size_t &begin, size_t &end)
{
    while (begin < end && IsBlank(text.data[begin]))
        begin++;
    while (end > begin && IsBlank(text.data[end - 1]))
        end--;
}

// Returns the end of a name or value: a NUL byte ends it as it ends a C string.
static size_t CutAtNul(const ProfileText &text, size_t begin, size_t end)
{
    const void *nul = std::memchr(text.data + begin, '\0', end - begin);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text.data) : end;
}

static bool NameEquals(const ProfileText &text, size_t begin, size_t end, TextSpan name)
{
    end = CutAtNul(text, begin, end);
    if (end - begin != name.size)
        return false;
    for (size_t i = 0; i < name.size; i++) {
        if (LowerAscii(text.data[begin + i]) != LowerAscii(name.data[i]))
            return false;
    }
    return true;
}

// Returns where the lines start: past a UTF-8 byte-order mark.
static size_t StartOfLines(const ProfileText &text)
{
    bool marked =
        text.size >= UTF8_BOM_SIZE && std::memcmp(text.data, UTF8_BOM, UTF8_BOM_SIZE) == 0;
    return marked ? UTF8_BOM_SIZE : 0;
}

// Returns the start of the line after the one that ends at lineEnd (CR LF, LF or CR).
static size_t SkipLineEnd(const ProfileText &text, size_t lineEnd)
{
    if (lineEnd >= text.size)
        return lineEnd;
    if (text.data[lineEnd] == '\r' && lineEnd + 1 < text.size && text.data[lineEnd + 1] == '\n')
        return lineEnd + 2;
    return lineEnd + 1;
}

// Returns the offset of the last ']' in [begin, end), or begin when there is none.
static size_t FindClosingBracket(const ProfileText &text, size_t begin, size_t end)
{
    for (size_t at = end; at > begin; at--) {
        if (text.data[at - 1] == ']')
            return at - 1;
    }
    return begin;
}

// Splits "name = value" or "[name]" (blanks already trimmed off the line) into its parts.
static void ParseLineContent(const ProfileText &text, size_t begin, size_t end, ProfileLine &line)
{
    if (begin == end) {
        line.kind = LINE_BLANK;
    } else if (text.data[begin] == ';') {
        line.kind = LINE_COMMENT;
    } else if (text.data[begin] == '[') {
        // The last ']' closes the name, so "[vorbel] ; note" is section "vorbel".
        size_t close = FindClosingBracket(text, begin + 1, end);
        line.kind = close > begin ? LINE_SECTION : LINE_OTHER;
        line.nameBegin = begin + 1;
        line.nameEnd = close > begin ? close : begin + 1;
        TrimSpan(text, line.nameBegin, line.nameEnd);
    } else {
        const void *equals = std::memchr(text.data + begin, '=', end - begin);
        size_t split =
            equals ? static_cast<size_t>(static_cast<const char *>(equals) - text.data) : end;
        line.kind = equals ? LINE_KEY : LINE_OTHER;
        line.nameBegin = begin;
        line.nameEnd = split;
        line.valueBegin = equals ? split + 1 : end;
        line.valueEnd = end;
        TrimSpan(text, line.nameBegin, line.nameEnd);
        TrimSpan(text, line.valueBegin, line.valueEnd);
    }
}

static ProfileLine ParseLine(const ProfileText &text, size_t begin)
{
    ProfileLine line = {LINE_BLANK, begin, begin, begin, begin, begin};
    size_t end = begin;
    while (end < text.size && !IsLineEnd(text.data[end]))
        end++;
    line.next = SkipLineEnd(text, end);
    TrimSpan(text, begin, end);
    ParseLineContent(text, begin, end, line);
    return line;
}

// Finds key in the first section named section; only that section is searched.
static ProfileSpot LocateKey(const ProfileText &text, TextSpan section, TextSpan key)
{
    ProfileSpot spot = {false, false, 0, 0, 0, 0};
    for (size_t at = StartOfLines(text); at < text.size;) {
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
static TextSpan LineEndOf(const ProfileText &text)
{
    for (size_t at = 0; at < text.size; at++) {
        if (text.data[at] == '\n')
            return {"\n", 1};
        if (text.data[at] == '\r')
            return (at + 1 < text.size && text.data[at + 1] == '\n') ? TextSpan{"\r\n", 2}
                                                                     : TextSpan{"\r", 1};
    }
    return {"\n", 1};
}

// Lists the pieces of the file text with key = value stored at spot; returns their count. An
// added line always gets a line end, and a last line that had none gets one first.
static int ComposeProfile(const ProfileText &text, const ProfileSpot &spot, TextSpan section,
                          TextSpan key, TextSpan value, TextSpan pieces[MAX_PIECES])
{
    const char *data = text.data ? text.data : ""; // a new file has no block
    int count = 0;
    size_t at = spot.keyFound ? spot.valueBegin : spot.sectionFound ? spot.sectionEnd : text.size;
    size_t resume = spot.keyFound ? spot.valueLineEnd : at;
    TextSpan lineEnd = LineEndOf(text);
    pieces[count++] = {data, at};
    if (!spot.keyFound && at > StartOfLines(text) && !IsLineEnd(data[at - 1]))
        pieces[count++] = lineEnd;
    if (!spot.keyFound && !spot.sectionFound) {
        pieces[count++] = {"[", 1};
        pieces[count++] = section;
        pieces[count++] = {"]", 1};
        pieces[count++] = lineEnd;
    }
    if (!spot.keyFound) {
        pieces[count++] = key;
        pieces[count++] = {"=", 1};
    }
    pieces[count++] = value;
    if (!spot.keyFound)
        pieces[count++] = lineEnd;
    pieces[count++] = {data + resume, text.size - resume};
    return count;
}

// ---------------------------------------------------------------------------------------------
// The file on disk

static void ReleaseProfileText(ProfileText &text)
{
    std::free(text.data);
    text = {nullptr, 0};
}

// Reads to the end of fd; expected is the size fstat saw, and the block grows if the file did.
static bool ReadAll(int fd, ProfileText &text, size_t expected)
{
    size_t capacity = expected + 1;
    text.data = static_cast<char *>(std::malloc(capacity));
    for (;;) {
        if (!text.data) {
            errno = ENOMEM;
            return false;
        }
        ssize_t got = read(fd, text.data + text.size, capacity - text.size);
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        text.size += got > 0 ? static_cast<size_t>(got) : 0;
        if (text.size == capacity) {
            capacity *= 2;
            char *grown = static_cast<char *>(std::realloc(text.data, capacity));
            if (!grown)
                std::free(text.data);
            text.data = grown;
        }
    }
}

// Reads the whole of the regular file open at fd into text and its status into info; false when
// it is not a regular file or cannot be read.
static bool ReadProfileText(int fd, ProfileText &text, struct stat &info)
{
    text = {nullptr, 0};
    bool loaded = fstat(fd, &info) == 0;
    if (loaded && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        loaded = false;
    }
    if (loaded)
        loaded = ReadAll(fd, text, static_cast<size_t>(info.st_size));
    if (!loaded) {
        int saved = errno;
        ReleaseProfileText(text);
        errno = saved;
    }
    return loaded;
}

// Reads the whole of a regular file; false when it is missing (errno ENOENT), unreadable or
// not a regular file. O_NONBLOCK keeps a FIFO at the path from stalling the host.
static bool LoadProfileText(const char *path, ProfileText &text, struct stat &info)
{
    text = {nullptr, 0};
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool loaded = ReadProfileText(fd, text, info);
    int saved = errno;
    close(fd);
    errno = saved;
    return loaded;
}

// Returns the length of the folder part of path, its last '/' included (0 for a bare name).
static size_t FolderLength(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// Follows symbolic links from fileName into profilePath, so that replacing the file keeps a
// link a link. A missing last component is fine: that is where a new file goes.
static bool ResolveProfilePath(const char *fileName)
{
    if (std::snprintf(profilePath, sizeof profilePath, "%s", fileName) >= PATH_MAX)
        return false;
    for (int hop = 0; hop < MAX_LINK_HOPS; hop++) {
        struct stat info;
        if (lstat(profilePath, &info) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        ssize_t length = readlink(profilePath, linkTarget, sizeof linkTarget - 1);
        if (length <= 0 || length >= PATH_MAX - 1)
            return false;
        linkTarget[length] = '\0';
        // A relative target counts from the link's folder, which stays at the front.
        size_t keep = linkTarget[0] == '/' ? 0 : FolderLength(profilePath);
        if (keep + static_cast<size_t>(length) >= sizeof profilePath)
            return false;
        std::memcpy(profilePath + keep, linkTarget, static_cast<size_t>(length) + 1);
    }
    return false;
}

// Creates a new, empty file beside path, named after it, in temporaryPath; returns its
// descriptor (-1 on failure). O_EXCL makes the name ours alone; the umask applies to mode.
static int CreateTemporaryFile(const char *path, mode_t mode)
{
    int folder = static_cast<int>(FolderLength(path));
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; attempt++) {
        int length = std::snprintf(temporaryPath, sizeof temporaryPath, "%.*s.%.*s.%ld.%u.tmp",
                                   folder, path, TEMPORARY_BASE_MAX, path + folder,
                                   static_cast<long>(getpid()), temporaryCount++);
        if (length < 0 || length >= PATH_MAX)
            return -1;
        int fd = open(temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

static bool WriteAll(int fd, TextSpan piece)
{
    size_t done = 0;
    while (done < piece.size) {
        ssize_t put = write(fd, piece.data + done, piece.size - done);
        if (put < 0 && errno != EINTR)
            return false;
        done += put > 0 ? static_cast<size_t>(put) : 0;
    }
    return true;
}

static bool WritePieces(int fd, const TextSpan *pieces, int count)
{
    for (int i = 0; i < count; i++) {
        if (!WriteAll(fd, pieces[i]))
            return false;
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
        // Only root may give a file away; anyone else keeps the replacement as their own.
    }
    return fchmod(fd, old.st_mode & MODE_BITS) == 0;
}

// Flushes the folder's entry for a renamed file; a failure here loses nothing already written.
static void SyncFolder(const char *path)
{
    int folder = static_cast<int>(FolderLength(path));
    if (folder > 0)
        std::snprintf(folderPath, sizeof folderPath, "%.*s", folder, path);
    else
        std::snprintf(folderPath, sizeof folderPath, ".");
    int fd = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The writer's lock: taken on the profile itself, from reading it to renaming over it.

// Tells whether the file may be written by its permission bits. The kernel has already said
// so for everyone but root, who may write anything: a file without any write bit is one the
// user marked read-only, and root leaves it so too.
static bool IsMarkedWritable(const struct stat &info)
{
    return geteuid() != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Takes the write lock on the whole file open at fd, waiting for it when wait is set. An
// open-file-description lock, where the system has one, also keeps apart two copies of this
// code in one process; a process-wide lock at least keeps apart processes.
static bool LockWholeFile(int fd, bool wait)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLKW
    const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
    const int command = wait ? F_SETLKW : F_SETLK;
#endif
    while (fcntl(fd, command, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Tells whether path still names the file open at fd (a writer before us may have replaced it).
static bool IsStillAtPath(int fd, const char *path)
{
    struct stat open = {}, named = {};
    return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Opens the profile for writing, creating it empty when it is missing (created tells), and
// takes the write lock on it, so that writers in any process read, change and replace the file
// one after the other; returns the descriptor, or -1 when the file may not be written. Every
// read of the file goes through this descriptor: closing another one on the same file would
// drop a process-wide lock.
static int OpenLockedProfile(const char *path, bool &created)
{
    for (int creations = 0; creations < TEMPORARY_ATTEMPTS;) {
        created = false;
        int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, NEW_FILE_MODE);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                creations++;
                continue;
            }
        }
        if (fd < 0)
            return -1;
        struct stat info;
        int refusal = 0;
        if (fstat(fd, &info) != 0)
            refusal = errno;
        else if (!S_ISREG(info.st_mode))
            refusal = EINVAL;
        else if (!IsMarkedWritable(info))
            refusal = EACCES;
        else if (!LockWholeFile(fd, true))
            refusal = errno;
        if (refusal != 0) {
            close(fd);
            errno = refusal;
            return -1;
        }
        // The writer before us may have replaced the file while we waited: lock the new one.
        if (IsStillAtPath(fd, path))
            return fd;
        close(fd);
    }
    return -1;
}

// Replaces the file at path with the pieces: the old file (old, when it existed) stays whole
// until the flushed replacement is renamed over it, and a failure leaves no temporary behind.
static bool ReplaceProfileFile(const char *path, const TextSpan *pieces, int count,
                               const struct stat *old)
{
    int fd = CreateTemporaryFile(path, old ? TEMPORARY_MODE : NEW_FILE_MODE);
    if (fd < 0)
        return false;
    // Locked before it takes the profile's name, so that writers waiting on the old file wait
    // on this one next, ahead of our own next write.
    bool written = LockWholeFile(fd, false) && WritePieces(fd, pieces, count) &&
                   (!old || KeepOwnerAndMode(fd, *old)) && fsync(fd) == 0;
    bool renamed = written && rename(temporaryPath, path) == 0;
    int saved = errno;
    close(fd); // the data is flushed already; this releases the lock
    if (renamed) {
        SyncFolder(path);
        return true;
    }
    unlink(temporaryPath);
    errno = saved;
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
static TextSpan StripQuotes(TextSpan value)
{
    if (value.size >= 2 && (value.data[0] == '"' || value.data[0] == '\'') &&
        value.data[value.size - 1] == value.data[0])
        return {value.data + 1, value.size - 2};
    return value;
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

static bool IsValueStored(const ProfileText &text, const ProfileSpot &spot, TextSpan value)
{
    return spot.keyFound && spot.valueEnd - spot.valueBegin == value.size &&
           std::memcmp(text.data + spot.valueBegin, value.data, value.size) == 0;
}

int WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                               const char *fileName)
{
    if (!section || !key || !value || !fileName)
        return 0;
    TextSpan sectionName = TrimName(section), keyName = TrimName(key);
    TextSpan valueText = TrimName(value);
    if (!IsStorable(section, key, keyName, value) || !ResolveProfilePath(fileName))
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
        // The same value again leaves the file alone: no new inode, no new modification time.
        stored = IsValueStored(text, spot, valueText);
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

} // namespace vorbel

#endif
