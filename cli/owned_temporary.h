// cli/owned_temporary.h - hidden temporaries that say whether the run writing them still lives.
#pragma once

#include <string>
#include <vector>

namespace vorbel::cli {

// Every temporary of render and still is hidden in the output's folder and named so that it
// is known for one: a file ".vorbel-NAME.XXXXXX" (NAME the output's file name, shortened where
// the name would grow too long), a frames folder ".vorbel-frames-XXXXXX" (XXXXXX: six letters
// or digits). While its run lives it holds an exclusive lock (flock) on it; the lock goes with
// the run however it ends, kill -9 included.

// A temporary found without a live owner; its lock is now held by whoever claimed it.
struct StaleTemporary {
    std::string path;
    bool folder = false;
    int lock = -1; // close to let go
};

// Creates the locked temporary file of an output named output in folder, sets *path to it;
// returns the descriptor holding the lock, or -1 with errno set.
int create_owned_file(const std::string &folder, const std::string &output, std::string *path);

// Creates a locked temporary frames folder in folder, sets *path to it; returns the descriptor
// holding the lock, or -1 with errno set.
int create_owned_folder(const std::string &folder, std::string *path);

// Claims the temporaries in folder whose lock can be taken (their run has ended without
// removing them); a locked one belongs to a live run and is left alone.
std::vector<StaleTemporary> claim_stale_temporaries(const std::string &folder);

// Removes a claimed file, or a claimed folder with the files in it, and lets go of its lock.
void remove_stale_temporary(StaleTemporary *stale);

// Removes a folder with the files and folders in it.
void remove_tree(const std::string &path);

} // namespace vorbel::cli
