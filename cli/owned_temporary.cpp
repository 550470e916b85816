// cli/owned_temporary.cpp - creates locked temporaries and finds those whose run is gone.
// A temporary is locked right after it is made, and checked to be still there once the lock is
// held: a run that finds a temporary unlocked between those two steps may remove it, and then
// the maker tries again under a new name. A run that claims a stale temporary checks the same,
// so it never removes a name that a live run has made anew. Called by output_file.cpp.
#include "cli/owned_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorbel::cli {

namespace {

constexpr char OWNED_PREFIX[] = ".vorbel-";
constexpr char FRAMES_PREFIX[] = ".vorbel-frames-";
constexpr char UNIQUE_PART[] = "XXXXXX"; // what mkstemp and mkdtemp make up
constexpr size_t UNIQUE_LENGTH = sizeof UNIQUE_PART - 1;
constexpr long DEFAULT_NAME_MAX = 255; // where the file system does not say
constexpr int CREATE_ATTEMPTS = 8;     // each lost only to a run removing it in the same instant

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

// Returns a hidden temporary name for the output's file name that fits the file system's limit
// on names: a long name is shortened (the random part keeps it unique).
std::string temp_name_for(const std::string &folder, const std::string &name)
{
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = DEFAULT_NAME_MAX;
    const size_t room =
        static_cast<size_t>(name_max) - (sizeof OWNED_PREFIX - 1) - 1 - UNIQUE_LENGTH;
    return folder + "/" + OWNED_PREFIX + name.substr(0, room) + "." + UNIQUE_PART;
}

// Tells whether path still names the file open at fd.
bool still_names(const std::string &path, int fd)
{
    struct stat named, held;
    return lstat(path.c_str(), &named) == 0 && fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Locks a temporary just made at path (open at fd); false, with fd closed, when another run
// removed it before the lock was taken. Where the file system has no locks the temporary stays
// unlocked: no run can take its lock either, so none ever removes it.
bool lock_new(const std::string &path, int fd)
{
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (still_names(path, fd))
        return true;
    close(fd);
    return false;
}

// Makes a temporary with make (which names it and returns its descriptor, or -1) and locks it,
// trying again while other runs remove each new one before its lock is taken.
template <typename Make> int create_locked(Make make, std::string *path)
{
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string name;
        const int fd = make(&name);
        if (fd < 0)
            return -1;
        if (lock_new(name, fd)) {
            *path = name;
            return fd;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Opens a candidate without following links or waiting on a pipe; -1 when it is no file (or
// no folder) of ours.
int open_candidate(const std::string &path, bool folder)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
    const int fd = open(path.c_str(), flags);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 &&
        (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace

int create_owned_file(const std::string &folder, const std::string &output, std::string *path)
{
    return create_locked(
        [&](std::string *name) {
            *name = temp_name_for(folder, output);
            return mkostemp(&(*name)[0], O_CLOEXEC);
        },
        path);
}

int create_owned_folder(const std::string &folder, std::string *path)
{
    return create_locked(
        [&](std::string *name) {
            *name = folder + "/" + FRAMES_PREFIX + UNIQUE_PART;
            return mkdtemp(&(*name)[0]) ? open(name->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : -1;
        },
        path);
}

std::vector<StaleTemporary> claim_stale_temporaries(const std::string &folder)
{
    std::vector<StaleTemporary> claimed;
    DIR *dir = opendir(folder.c_str());
    for (dirent *entry = dir ? readdir(dir) : nullptr; entry; entry = readdir(dir)) {
        StaleTemporary stale;
        if (!is_owned_name(entry->d_name, &stale.folder))
            continue;
        stale.path = folder + "/" + entry->d_name;
        stale.lock = open_candidate(stale.path, stale.folder);
        if (stale.lock < 0)
            continue;
        // A held lock is a live run; a name gone or made anew is not this temporary any more.
        if (flock(stale.lock, LOCK_EX | LOCK_NB) == 0 && still_names(stale.path, stale.lock))
            claimed.push_back(stale);
        else
            close(stale.lock);
    }
    if (dir)
        closedir(dir);
    return claimed;
}

void remove_tree(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    for (dirent *entry = dir ? readdir(dir) : nullptr; entry; entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string child = path + "/" + entry->d_name;
        struct stat info;
        if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            remove_tree(child);
        else
            unlink(child.c_str());
    }
    if (dir)
        closedir(dir);
    rmdir(path.c_str());
}

void remove_stale_temporary(StaleTemporary *stale)
{
    if (stale->folder)
        remove_tree(stale->path);
    else
        unlink(stale->path.c_str());
    close(stale->lock);
    stale->lock = -1;
}

} // namespace vorbel::cli
