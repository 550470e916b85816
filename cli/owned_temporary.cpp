// cli/owned_temporary.cpp - creates locked temporaries and finds those whose run is gone.
// A temporary is locked right after it is made, and checked to be still there once the lock is
// held: a run that finds a temporary unlocked between those two steps may remove it, and then
// the maker tries again under a new name. A run that claims a stale temporary checks the same,
// so it never removes a name that a live run has made anew. Every step names entries relative
// to the output folder's descriptor, looks at an entry with fstatat before opening it (so an
// entry of another user is never opened) and checks what it opened with fstat; a folder is
// emptied by descriptor, as rm -r does. Called by output_file.cpp.
#include "cli/owned_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace vorbel::cli {

namespace {

constexpr char OWNED_PREFIX[] = ".vorbel-";
constexpr char FRAMES_PREFIX[] = ".vorbel-frames-";
constexpr size_t UNIQUE_LENGTH = 6; // the random part of a name, as mkstemp makes it
constexpr char UNIQUE_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr long DEFAULT_NAME_MAX = 255; // where the file system does not say
constexpr int CREATE_ATTEMPTS = 100;   // names taken or removed by other runs in the same instant
// Our frames folders hold frames and one folder of set-aside frames; deeper trees are no
// folder of ours, and each level holds a descriptor.
constexpr int MAX_TREE_DEPTH = 16;
constexpr int OPEN_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool is_unique_part(const char *text)
{
    for (size_t i = 0; i < UNIQUE_LENGTH; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return text[UNIQUE_LENGTH] == '\0';
}

// Tells whether name is one of our temporaries: a frames folder or a file; sets *folder.
bool is_owned_name(const std::string &name, bool *folder)
{
    const size_t prefix = sizeof OWNED_PREFIX - 1, frames = sizeof FRAMES_PREFIX - 1;
    if (name.compare(0, prefix, OWNED_PREFIX) != 0)
        return false;
    *folder = name.size() == frames + UNIQUE_LENGTH && name.compare(0, frames, FRAMES_PREFIX) == 0;
    if (*folder)
        return is_unique_part(name.c_str() + frames);
    const size_t dot = name.size() - UNIQUE_LENGTH - 1;
    return name.size() > prefix + UNIQUE_LENGTH + 1 && name[dot] == '.' &&
           is_unique_part(name.c_str() + dot + 1);
}

// Returns six random letters or digits.
std::string unique_part()
{
    unsigned char bytes[UNIQUE_LENGTH] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source: the clock and the process still make a name that is unlikely
        // taken, and a taken one is only tried again.
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix =
            static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
        for (unsigned char &byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    std::string part;
    for (const unsigned char byte : bytes)
        part += UNIQUE_LETTERS[byte % (sizeof UNIQUE_LETTERS - 1)];
    return part;
}

// Returns a hidden temporary name for the output's file name that fits the file system's limit
// on names: a long name is shortened (the random part keeps it unique).
std::string temp_name_for(int folder_fd, const std::string &name)
{
    long name_max = fpathconf(folder_fd, _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = DEFAULT_NAME_MAX;
    const size_t room =
        static_cast<size_t>(name_max) - (sizeof OWNED_PREFIX - 1) - 1 - UNIQUE_LENGTH;
    return OWNED_PREFIX + name.substr(0, room) + "." + unique_part();
}

// Locks a temporary just made under name (open at fd); false, with fd closed, when another
// run removed it before the lock was taken. Where the file system has no locks the temporary
// stays unlocked: no run can take its lock either, so none ever removes it.
bool lock_new(int folder_fd, const std::string &name, int fd)
{
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (still_names(folder_fd, name, fd))
        return true;
    close(fd);
    return false;
}

// Makes a temporary with make (which names it and returns its descriptor, or -1 with errno)
// and locks it, trying again under a new name while a name is taken or other runs remove each
// new one before its lock is taken.
template <typename Make> int create_locked(int folder_fd, Make make, std::string *name)
{
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string made;
        const int fd = make(&made);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        if (lock_new(folder_fd, made, fd)) {
            *name = made;
            return fd;
        }
    }
    errno = EAGAIN;
    return -1;
}

bool is_dot_or_dot_dot(const char *name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void empty_folder_at_depth(int fd, int depth);

// Removes one entry of the folder open at fd: a folder of the same device is emptied by
// descriptor first, anything else (a link too) is unlinked itself.
void remove_entry(int fd, const char *name, int depth)
{
    struct stat named;
    if (fstatat(fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(named.st_mode)) {
        unlinkat(fd, name, 0);
        return;
    }
    const int child = openat(fd, name, OPEN_FLAGS | O_DIRECTORY);
    struct stat opened;
    // A folder swapped for another between the two looks is left alone.
    if (child >= 0 && fstat(child, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino && depth < MAX_TREE_DEPTH) {
        empty_folder_at_depth(child, depth + 1);
        unlinkat(fd, name, AT_REMOVEDIR);
    }
    if (child >= 0)
        close(child);
}

void empty_folder_at_depth(int fd, int depth)
{
    for_each_entry(fd, [&](const char *name) {
        if (!is_dot_or_dot_dot(name))
            remove_entry(fd, name, depth);
    });
}

// Claims name in the folder when it is a stale temporary of the running user; false, with
// nothing opened that is not ours, otherwise.
bool claim(int folder_fd, const std::string &name, StaleTemporary *stale)
{
    if (!is_owned_name(name, &stale->folder))
        return false;
    stale->name = name;
    stale->lock = open_own_entry(folder_fd, name, stale->folder);
    if (stale->lock < 0)
        return false;
    // A held lock is a live run; a name gone or made anew is not this temporary any more.
    if (flock(stale->lock, LOCK_EX | LOCK_NB) == 0 && still_names(folder_fd, name, stale->lock))
        return true;
    close(stale->lock);
    stale->lock = -1;
    return false;
}

} // namespace

int open_output_folder(const std::string &folder)
{
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int create_owned_file(int folder_fd, const std::string &output, std::string *name)
{
    return create_locked(
        folder_fd,
        [&](std::string *made) {
            *made = temp_name_for(folder_fd, output);
            return openat(folder_fd, made->c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        },
        name);
}

int create_owned_folder(int folder_fd, std::string *name)
{
    return create_locked(
        folder_fd,
        [&](std::string *made) {
            *made = FRAMES_PREFIX + unique_part();
            if (mkdirat(folder_fd, made->c_str(), 0700) != 0)
                return -1;
            const int fd = open_own_entry(folder_fd, *made, true);
            if (fd < 0)
                errno = EAGAIN; // replaced at once by someone else's: never ours to use
            return fd;
        },
        name);
}

std::vector<StaleTemporary> claim_stale_temporaries(int folder_fd)
{
    std::vector<StaleTemporary> claimed;
    for_each_entry(folder_fd, [&](const char *name) {
        StaleTemporary stale;
        if (claim(folder_fd, name, &stale))
            claimed.push_back(stale);
    });
    return claimed;
}

void for_each_entry(int fd, const std::function<void(const char *)> &visit)
{
    const int listed = dup(fd);
    DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            close(listed);
        return;
    }
    // The copy shares its position with fd: read from the start, wherever an earlier walk
    // of the same folder stopped.
    rewinddir(dir);
    for (dirent *entry = readdir(dir); entry; entry = readdir(dir))
        visit(entry->d_name);
    closedir(dir);
}

bool still_names(int folder_fd, const std::string &name, int fd)
{
    struct stat named, held;
    return fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void remove_owned(int folder_fd, const std::string &name, int fd, bool folder)
{
    if (folder)
        empty_folder(fd);
    if (still_names(folder_fd, name, fd))
        unlinkat(folder_fd, name.c_str(), folder ? AT_REMOVEDIR : 0);
}

void remove_stale_temporary(int folder_fd, StaleTemporary *stale)
{
    remove_owned(folder_fd, stale->name, stale->lock, stale->folder);
    close(stale->lock);
    stale->lock = -1;
}

void empty_folder(int fd)
{
    empty_folder_at_depth(fd, 0);
}

bool is_own_entry(int folder_fd, const std::string &name, mode_t type)
{
    struct stat info;
    return fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (info.st_mode & S_IFMT) == type && info.st_uid == geteuid();
}

int open_own_entry(int folder_fd, const std::string &name, bool folder)
{
    const mode_t type = folder ? S_IFDIR : S_IFREG;
    if (!is_own_entry(folder_fd, name, type))
        return -1;
    const int fd = openat(folder_fd, name.c_str(), OPEN_FLAGS | (folder ? O_DIRECTORY : 0));
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type &&
        info.st_uid == geteuid())
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace vorbel::cli
