// platform/file_replace.cpp - reading a profile whole and replacing it so that a crash or a
// full disk never leaves it half written. The replacement is a flushed temporary file in the
// same folder, renamed over the old one; symbolic links are followed, so a link stays a link,
// and the old file's owner and mode carry over. A writer holds a lock on the file from reading
// it to the rename, so that writers in other processes (two vorbel config set, a player saving)
// never lose each other's values. Paths live in static buffers; the file text is the one heap
// block, which the caller frees. Called by the profile functions (profile_file.cpp).
#ifndef _WIN32

#include "platform/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vorbel {

constexpr int MAX_LINK_HOPS = 40;       // as many links as the kernel follows in one path
constexpr int TEMPORARY_ATTEMPTS = 100; // names tried before giving up on a temporary file
constexpr int TEMPORARY_BASE_MAX = 100; // bytes of the profile's name kept in the temporary
constexpr mode_t MODE_BITS = 07777;     // permission, set-id and sticky bits
constexpr mode_t NEW_FILE_MODE = 0666;  // a new profile, before the umask
constexpr mode_t TEMPORARY_MODE = 0600; // a replacement, until it gets the old file's bits

static char profilePath[PATH_MAX];   // the file a write replaces, links followed
static char linkTarget[PATH_MAX];    // one link's target while following links
static char temporaryPath[PATH_MAX]; // the replacement while it is written
static char folderPath[PATH_MAX];    // the folder whose entry is flushed after the rename
static unsigned temporaryCount = 0;  // temporaries made by this process: no name twice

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
bool ReadProfileText(int fd, ProfileText &text, struct stat &info)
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
bool LoadProfileText(const char *path, ProfileText &text, struct stat &info)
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

// Follows symbolic links from fileName into profilePath. A missing last component is fine:
// that is where a new file goes.
static bool FollowLinks(const char *fileName)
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

// Asks for the write lock on the whole file open at fd with one fcntl command, retrying when
// a signal interrupts the wait; returns 0 or the errno of the refusal.
static int RequestLock(int fd, int command)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, command, &lock) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Tells whether a refusal means the system or file system has no such lock at all, rather
// than that someone else holds it.
static bool IsLockUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Takes the write lock on the whole file open at fd, waiting for it when wait is set. An
// open-file-description lock, where the system has one, also keeps apart two copies of this
// code in one process; a process-wide lock at least keeps apart processes. Where neither
// exists (some network and in-memory file systems) the write goes ahead unlocked, as it would
// on a system without locks.
static bool LockWholeFile(int fd, bool wait)
{
    int error = EINVAL;
#ifdef F_OFD_SETLKW
    error = RequestLock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK);
    if (!IsLockUnsupported(error))
        return error == 0;
#endif
    error = RequestLock(fd, wait ? F_SETLKW : F_SETLK);
    return error == 0 || IsLockUnsupported(error);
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
int OpenLockedProfile(const char *path, bool &created)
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
bool ReplaceProfileFile(const char *path, const TextSpan *pieces, int count, const struct stat *old)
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

const char *ResolveProfilePath(const char *fileName)
{
    return FollowLinks(fileName) ? profilePath : nullptr;
}

} // namespace vorbel

#endif
