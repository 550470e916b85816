/* host/profile_check.cpp - tells why a profile cannot be read, without blocking on it.
 * The file is opened non-blocking, so a FIFO without a writer opens at once; only a regular
 * file is read (one byte, to see that reading works). Holds no state.
 */
#include "host/profile_check.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string vorbel_profile_read_problem(const char *path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    struct stat info;
    std::string problem;
    if (fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        problem = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (char byte = 0; read(fd, &byte, 1) < 0)
        problem = std::strerror(errno);
    close(fd);
    return problem;
}
