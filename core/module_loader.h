// core/module_loader.h - loads vorbel.svp the way a host does, one private copy per caller.
//
// The module keeps its whole state (animation, switches and their write-back flags) in static
// storage and takes no locks. Every vorbel_module_load therefore maps its own copy of the file,
// with its own static storage: two instances of a host never share an animation or a profile,
// and each copy has its own lock, so calls into one copy come one at a time while different
// copies run at once. There is no limit on copies beyond memory (about 200 KB of static storage
// and one mapping of the code each). Plain C++ and POSIX: every host links it.
#pragma once

#include <string>
#include <vector>

#include "core/frame_step.h"
#include "module/vorbel.h"

namespace vorbel_core {

// Why a module file could not be used.
enum class ModuleErrorKind {
    NOT_FOUND,    // no regular file at the path
    OPEN,         // the dynamic loader refused the file
    NO_EXPORT,    // the file has no QueryModule
    WRONG_MODULE, // QueryModule's record is not the vorbel module's
    COPY,         // no private copy could be made or read
};

// What went wrong with a module file: the kind, and one line for a developer.
struct ModuleError {
    ModuleErrorKind kind = ModuleErrorKind::NOT_FOUND;
    std::string message;
};

// Where the private copy of the file lives while it is loaded.
enum class ModuleCopy {
    ANY,       // in memory, else a temporary file
    MEMORY,    // an anonymous memory file (memfd) only
    TEMP_FILE, // a file in the temporary folder, removed once mapped
};

// A loaded private copy of a module file, its checked record and the lock of its calls.
struct VorbelModule;

// Returns path with repeated slashes made one and "." folders left out ("/usr//lib/./x" is
// "/usr/lib/x"); ".." stays, since a link may lead there.
std::string vorbel_module_normalise_path(const std::string &path);

// Returns where a host looks for the module file, in order: vorbel.svp beside own_file (the
// host's plugin or program: its own copy), then the installed one; normalised, each once.
std::vector<std::string> vorbel_module_search_list_for(const std::string &own_file);

// Returns the search list for the shared object (or program) holding this code.
std::vector<std::string> vorbel_module_search_list();

// Returns the default module file: the first of vorbel_module_search_list() that is a regular
// file, else the installed one.
std::string vorbel_module_default_path();

// Loads the first of places that is a regular file and sets *path to it. When none is, returns
// nullptr with *path empty and a NOT_FOUND error whose message is one line for a user naming
// every place looked in, in order.
VorbelModule *vorbel_module_load_first(const std::vector<std::string> &places, std::string *path,
                                       ModuleError *error);

// Loads a private copy of the module file at path and checks its record; nullptr and *error
// set (when error is not null) when the file is missing, not loadable or not the vorbel module.
VorbelModule *vorbel_module_load(const std::string &path, ModuleError *error);

// Loads like vorbel_module_load with the copy kept where `copy` says.
VorbelModule *vorbel_module_load_as(const std::string &path, ModuleCopy copy, ModuleError *error);

// Returns what is wrong with the file in a user's words, naming it, without the developer's
// detail: "the vorbel module file "x" does not exist".
std::string vorbel_module_error_summary(const std::string &path, const ModuleError &error);

// Returns one line for a user naming the file and what is wrong with it: the summary and, where
// the loader said more, its detail.
std::string vorbel_module_describe_error(const std::string &path, const ModuleError &error);

// Unloads a copy loaded by vorbel_module_load; nullptr is allowed.
void vorbel_module_unload(VorbelModule *module);

// Returns the record of the loaded copy.
const ModuleInfo *vorbel_module_info(const VorbelModule *module);

// Initialises the copy and reads its switches from the profile, under the copy's lock.
void vorbel_module_start(VorbelModule *module, const std::string &profile);

// Reads the copy's switches from the profile again without initialising, under its lock.
void vorbel_module_open_settings(VorbelModule *module, const std::string &profile);

// Draws one frame into pixels (pitch in pixels), under the copy's lock.
void vorbel_module_render(VorbelModule *module, uint32_t *pixels, int width, int height, int pitch,
                          VisData *data);

// Returns the copy's Render for the frame step (core/frame_step.h), under the copy's lock.
FrameRender vorbel_module_frame_render(VorbelModule *module);

// Writes the copy's switches back to the profile, under the copy's lock.
void vorbel_module_save_settings(VorbelModule *module, const std::string &profile);

} // namespace vorbel_core
