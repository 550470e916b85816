/* host/profile_check.h - whether the profile at a path can be read, for the element and the
 * vorbel command. The profile functions read a profile they cannot open as a missing one, so
 * every switch would start on without a word; the element warns and the command says so once.
 */
#ifndef VORBEL_HOST_PROFILE_CHECK_H
#define VORBEL_HOST_PROFILE_CHECK_H

#include <string>

/* Returns "" when the profile at path can be read or does not exist (a new profile), else why
 * it cannot be read ("Is a directory", "not a regular file", "Permission denied"). Never
 * blocks: a FIFO or device is opened without waiting and read no further. */
std::string vorbel_profile_read_problem(const char *path);

#endif
