// cli/owned_temporary.h - hidden temporaries that say whether the run writing them still lives.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vorbel::cli {

// Every temporary of render and still is hidden in the output's folder and named so that it
// is known for one: a file ".vorbel-NAME.XXXXXX" (NAME the output's file name, shortened where
// the name would grow too long), a frames folder ".vorbel-frames-XXXXXX" (XXXXXX: six letters
// or digits). While its run lives it holds an exclusive lock (flock) on it; the lock goes with
// the run however it ends, kill -9 included. The output's folder may be one that others can
// write (/tmp): everything here works relative to that folder's descriptor, never follows a
// link, never waits on a pipe, and never opens, moves or removes an entry of another user.

// A temporary found without a live owner; its lock is now held by whoever claimed it.
struct StaleTemporary {
    std::string name; // in the output's folder
    bool folder = false;
    int lock = -1; // the temporary itself, open; close to let go
};

// Opens the output's folder for the calls below; -1 with errno set.
int open_output_folder(const std::string &folder);

// Creates the locked temporary file of an output named output in the folder open at
// folder_fd, sets *name to its name there; returns the descriptor holding the lock (open for
// reading and writing), or -1 with errno set.
int create_owned_file(int folder_fd, const std::string &output, std::string *name);

// Creates a locked temporary frames folder (mode 0700) in the folder open at folder_fd, sets
// *name to its name there; returns the descriptor holding the lock, or -1 with errno set.
int create_owned_folder(int folder_fd, std::string *name);

// Claims the temporaries in the folder open at folder_fd that belong to the running user,
// are a real file or folder, and whose lock can be taken (their run has ended without
// removing them); a locked one belongs to a live run and is left alone, and so is every
// entry of another user.
std::vector<StaleTemporary> claim_stale_temporaries(int folder_fd);

// Calls visit with each entry name of the folder open at fd ("." and ".." included), reading
// it from the start through a copy of fd.
void for_each_entry(int fd, const std::function<void(const char *)> &visit);

// Removes a claimed temporary (a folder with everything in it) and lets go of its lock.
void remove_stale_temporary(int folder_fd, StaleTemporary *stale);

// Tells whether name in the folder open at folder_fd (not followed if a link) still names what
// fd has open.
bool still_names(int folder_fd, const std::string &name, int fd);

// Removes name from the folder open at folder_fd if it still is what fd has open: a file, or
// a folder emptied first by empty_folder.
void remove_owned(int folder_fd, const std::string &name, int fd, bool folder);

// Removes every entry of the folder open at fd, walking sub-folders by descriptor: a link is
// removed itself and never followed, and nothing outside the folder is reached.
void empty_folder(int fd);

// Tells whether name in the folder open at folder_fd, not followed if a link, is of type
// (S_IFREG, S_IFDIR) and belongs to the running user.
bool is_own_entry(int folder_fd, const std::string &name, mode_t type);

// Opens name in the folder open at folder_fd for reading when it is a regular file (or, with
// folder, a folder) of the running user, checked again on what was opened; never follows a
// link or waits on a pipe. Returns the descriptor, or -1.
int open_own_entry(int folder_fd, const std::string &name, bool folder);

} // namespace vorbel::cli
