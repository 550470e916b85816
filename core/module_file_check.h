// core/module_file_check.h - tells whether a module file can be handed to the dynamic loader.
//
// The loader maps a shared object's load segments straight from the file and touches them at
// once; a page of a segment that lies past the end of the file raises SIGBUS in the host, with
// no error to report. A file cut short while it was copied looks like that, so the module
// loader checks every file, and every private copy of it, with these functions before dlopen.
// Plain C++ and POSIX (no GLib): they read nothing beyond the bytes or descriptor given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Returns whether bytes[0, size) hold an ELF shared object for the machine this code was built
// for whose program headers, load segments, dynamic segment and section header table all lie
// inside those bytes; when not, *problem says why in a few words (for the loader's error).
bool vorbel_module_file_check_bytes(const uint8_t *bytes, size_t size, std::string *problem);

// Checks the regular file open at fd the same way, reading it from its start (the descriptor's
// position does not move).
bool vorbel_module_file_check_fd(int fd, std::string *problem);
