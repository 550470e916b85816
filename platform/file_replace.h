// platform/file_replace.h - reading a profile file whole and replacing it crash-safely under a
// writer's lock, for the profile functions (profile_file.cpp).
#pragma once

#include "platform/profile_text.h"

#include <sys/stat.h>

namespace vorbel {

// Reads the whole of a regular file into text (free with ReleaseProfileText) and its status
// into info; false when it is missing (errno ENOENT), unreadable or not a regular file.
bool LoadProfileText(const char *path, ProfileText &text, struct stat &info);

// Reads the whole of the regular file open at fd into text and its status into info; false
// when it is not a regular file or cannot be read.
bool ReadProfileText(int fd, ProfileText &text, struct stat &info);

// Returns fileName with its symbolic links followed (a static buffer, valid until the next
// call), so that replacing the file keeps a link a link; nullptr when they cannot be followed.
const char *ResolveProfilePath(const char *fileName);

// Opens the profile for writing, creating it empty when it is missing (created tells), and
// takes the write lock on it; returns the descriptor, whose close releases the lock, or -1 when
// the file may not be written. Read the file through this descriptor only.
int OpenLockedProfile(const char *path, bool &created);

// Replaces the file at path with the pieces: the old file (old, when it existed) stays whole
// until the flushed replacement is renamed over it, and a failure leaves no temporary behind.
bool ReplaceProfileFile(const char *path, const TextSpan *pieces, int count,
                        const struct stat *old);

} // namespace vorbel
