// core/module_loader.cpp - private copies of vorbel.svp, the checks of their records, their locks.
// Each load reads the module file and hands the dynamic loader a copy of it under a path of its
// own: an anonymous memory file (memfd), or where memory files cannot be mapped executable a
// temporary file, removed as soon as it is mapped. The loader takes each copy for another
// library with its own static storage, which is all the module's state. Unlike a new link-map
// namespace per instance (of which glibc allows only a handful per process, and which the
// address sanitizer does not follow) this has no limit but memory. Hosts call these functions
// from their state changes and their drawing threads.
#include "core/module_loader.h"
#include "core/module_file_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorbel_core {

// A temporary name is tried again this often when the loader returns an object already loaded.
constexpr int LOAD_ATTEMPTS = 4;

struct VorbelModule {
    void *handle = nullptr;           // from dlopen
    const ModuleInfo *info = nullptr; // checked: version 0, the vorbel name, four entry points
    int memory_fd = -1;               // the memfd of a copy in memory, else -1; open while
                                      // loaded, so its /proc path names no other copy
    std::mutex lock;                  // the copy's entry points are called one at a time
};

namespace {

// The handles of the copies loaded now. The loader hands back an object already loaded when a
// new copy's path equals an old one's (a temporary name made again after its file was removed),
// which would share that copy's state: such a load is caught here.
std::mutex live_lock;
std::unordered_set<void *> live_handles;

// Sets *error, when there is one, to kind and message.
void set_error(ModuleError *error, ModuleErrorKind kind, const std::string &message)
{
    if (error == nullptr)
        return;
    error->kind = kind;
    error->message = message;
}

bool is_regular_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Returns the folder of a file path, made absolute against the working folder.
std::string folder_of(const std::string &file)
{
    std::string absolute = file;
    if (absolute.empty() || absolute[0] != '/') {
        std::vector<char> cwd(4096);
        if (getcwd(cwd.data(), cwd.size()) != nullptr)
            absolute = std::string(cwd.data()) + "/" + file;
    }
    const size_t slash = absolute.rfind('/');
    return slash == std::string::npos ? std::string(".") : absolute.substr(0, slash);
}

// Returns whether the record is the vorbel module's, with all four entry points present.
bool is_vorbel_record(const ModuleInfo *info)
{
    return info != nullptr && info->version == VORBEL_MODULE_VERSION && info->name != nullptr &&
           std::strcmp(info->name, VORBEL_MODULE_NAME) == 0 && info->Initialize != nullptr &&
           info->Render != nullptr && info->SaveSettings != nullptr &&
           info->OpenSettings != nullptr;
}

// Writes all of data to fd; returns false with errno set when a write fails.
bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Reads the whole file into *data; false with *error set when it cannot be read.
bool read_file(const std::string &path, std::string *data, ModuleError *error)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Whole buffers at a time: a character iterator takes tens of milliseconds for a module
    // built with the sanitizers (1 MB).
    if (in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        *data = bytes.str();
    }
    if (in.is_open() && !in.bad())
        return true;
    set_error(error, ModuleErrorKind::COPY,
              "cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
    return false;
}

// Loads the file's bytes from an anonymous memory file; its descriptor goes to *memory_fd.
// Checks the private copy open at fd just before it is loaded; false with error set when the
// loader could not map it whole (it would raise SIGBUS instead of failing).
bool check_copy(int fd, ModuleError *error)
{
    std::string problem;
    if (vorbel_module_file_check_fd(fd, &problem))
        return true;
    set_error(error, ModuleErrorKind::OPEN, "the private copy: " + problem);
    return false;
}

void *open_memory_copy(const std::string &data, int *memory_fd, ModuleError *error)
{
    const int fd = memfd_create(VORBEL_MODULE_FILE_NAME, MFD_CLOEXEC);
    if (fd < 0 || !write_all(fd, data.data(), data.size())) {
        set_error(error, ModuleErrorKind::COPY,
                  std::string("no copy in memory: ") + std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    if (!check_copy(fd, error)) {
        close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        set_error(error, ModuleErrorKind::OPEN, dlerror());
        close(fd);
        return nullptr;
    }
    *memory_fd = fd;
    return handle;
}

// Returns the temporary folder: $TMPDIR when set, else /tmp.
std::string temp_folder()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Loads the file's bytes from a temporary file, which is removed once it is mapped.
void *open_temp_file_copy(const std::string &data, ModuleError *error)
{
    std::string name = temp_folder() + "/vorbel-XXXXXX.svp";
    const int suffix = 4; // ".svp" after the six letters mkstemps replaces
    const int fd = mkstemps(&name[0], suffix);
    if (fd < 0) {
        set_error(error, ModuleErrorKind::COPY,
                  "no temporary copy in " + temp_folder() + ": " + std::strerror(errno));
        return nullptr;
    }
    const bool written = write_all(fd, data.data(), data.size());
    const int write_errno = errno;
    ModuleError check_error;
    const bool checked = written && check_copy(fd, &check_error);
    close(fd);
    void *handle = checked ? dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    const char *load_error = checked && handle == nullptr ? dlerror() : nullptr;
    unlink(name.c_str());
    if (!written)
        set_error(error, ModuleErrorKind::COPY,
                  "no temporary copy at " + name + ": " + std::strerror(write_errno));
    else if (!checked)
        set_error(error, check_error.kind, check_error.message);
    else if (handle == nullptr)
        set_error(error, ModuleErrorKind::OPEN, load_error != nullptr ? load_error : "");
    return handle;
}

// Loads a private copy of data where `copy` says; memory first when either will do.
void *open_copy(const std::string &data, ModuleCopy copy, int *memory_fd, ModuleError *error)
{
    *memory_fd = -1;
    if (copy == ModuleCopy::TEMP_FILE)
        return open_temp_file_copy(data, error);
    ModuleError memory_error;
    void *handle = open_memory_copy(data, memory_fd, &memory_error);
    if (handle != nullptr)
        return handle;
    if (copy == ModuleCopy::MEMORY) {
        set_error(error, memory_error.kind, memory_error.message);
        return nullptr;
    }
    return open_temp_file_copy(data, error);
}

// Records a new copy's handle; false when the loader gave back one loaded already.
bool register_handle(void *handle)
{
    std::lock_guard<std::mutex> guard(live_lock);
    return live_handles.insert(handle).second;
}

void unregister_handle(void *handle)
{
    std::lock_guard<std::mutex> guard(live_lock);
    live_handles.erase(handle);
}

// Closes a copy's handle and memory file.
void close_copy(void *handle, int memory_fd)
{
    dlclose(handle);
    if (memory_fd >= 0)
        close(memory_fd);
}

// Returns the checked record of a loaded copy, or nullptr with *error set.
const ModuleInfo *query_record(void *handle, const std::string &path, ModuleError *error)
{
    // dlsym returns a data pointer; the C++ cast to a function pointer is conditionally
    // supported and always works with the POSIX loader.
    void *symbol = dlsym(handle, "QueryModule");
    if (symbol == nullptr) {
        set_error(error, ModuleErrorKind::NO_EXPORT, path + " has no QueryModule export");
        return nullptr;
    }
    const ModuleInfo *info = reinterpret_cast<QueryModuleFunction>(symbol)();
    if (!is_vorbel_record(info)) {
        const std::string version = std::to_string(info != nullptr ? info->version : 0u);
        const char *name = info != nullptr && info->name != nullptr ? info->name : "(none)";
        set_error(error, ModuleErrorKind::WRONG_MODULE,
                  path + " reports version " + version + " and name \"" + name +
                      "\", expected version 0 and \"" + VORBEL_MODULE_NAME + "\"");
        return nullptr;
    }
    return info;
}

// Loads a copy that no other live copy shares; returns its handle or nullptr with error set.
void *open_unshared_copy(const std::string &data, ModuleCopy copy, int *memory_fd,
                         ModuleError *error)
{
    for (int attempt = 0; attempt < LOAD_ATTEMPTS; attempt++) {
        void *handle = open_copy(data, copy, memory_fd, error);
        if (handle == nullptr || register_handle(handle))
            return handle;
        // Only the reference this load added goes; the other copy stays loaded.
        close_copy(handle, *memory_fd);
    }
    set_error(error, ModuleErrorKind::COPY,
              "the dynamic loader gave back a copy in use " + std::to_string(LOAD_ATTEMPTS) +
                  " times");
    return nullptr;
}

} // namespace

std::string vorbel_module_normalise_path(const std::string &path)
{
    std::string normal = !path.empty() && path[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!normal.empty() && normal.back() != '/')
                normal += '/';
            normal += part;
        }
        start = end + 1;
    }
    return normal.empty() ? "." : normal;
}

std::vector<std::string> vorbel_module_search_list_for(const std::string &own_file)
{
    std::vector<std::string> places;
    if (!own_file.empty())
        places.push_back(
            vorbel_module_normalise_path(folder_of(own_file) + "/" + VORBEL_MODULE_FILE_NAME));
    const std::string installed = vorbel_module_normalise_path(
        std::string(VORBEL_INSTALLED_MODULE_DIR) + "/" + VORBEL_MODULE_FILE_NAME);
    if (places.empty() || places[0] != installed)
        places.push_back(installed);
    return places;
}

std::vector<std::string> vorbel_module_search_list()
{
    // The file holding this code: a build tree keeps the module next to the plugin, and each
    // host's package installs a copy beside its plugin. The loader reports the path the file
    // was opened by, relative when it was, and as the host spelt it (OBS's has "//").
    Dl_info own_info;
    if (dladdr(reinterpret_cast<void *>(&vorbel_module_search_list), &own_info) != 0 &&
        own_info.dli_fname != nullptr)
        return vorbel_module_search_list_for(own_info.dli_fname);
    return vorbel_module_search_list_for(std::string());
}

std::string vorbel_module_default_path()
{
    const std::vector<std::string> places = vorbel_module_search_list();
    for (const std::string &place : places)
        if (is_regular_file(place))
            return place;
    return places.back();
}

// Returns one line naming every place looked in for a module file, in order.
static std::string describe_places_looked_in(const std::vector<std::string> &places)
{
    std::string line = "no vorbel module file was found; looked for ";
    for (size_t i = 0; i < places.size(); i++) {
        line += (i == 0 ? "\"" : ", then \"") + places[i] + "\"";
        if (access(places[i].c_str(), F_OK) == 0)
            line += " (not a regular file)";
    }
    return line;
}

VorbelModule *vorbel_module_load_first(const std::vector<std::string> &places, std::string *path,
                                       ModuleError *error)
{
    for (const std::string &place : places) {
        if (!is_regular_file(place))
            continue;
        *path = place;
        return vorbel_module_load(place, error);
    }
    path->clear();
    set_error(error, ModuleErrorKind::NOT_FOUND, describe_places_looked_in(places));
    return nullptr;
}

VorbelModule *vorbel_module_load_as(const std::string &path, ModuleCopy copy, ModuleError *error)
{
    if (path.empty() || !is_regular_file(path)) {
        set_error(error, ModuleErrorKind::NOT_FOUND,
                  "no module file at " + (path.empty() ? std::string("(none)") : path));
        return nullptr;
    }
    std::string data;
    if (!read_file(path, &data, error))
        return nullptr;
    std::string problem;
    if (!vorbel_module_file_check_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                                        &problem)) {
        set_error(error, ModuleErrorKind::OPEN, path + ": " + problem);
        return nullptr;
    }
    int memory_fd = -1;
    void *handle = open_unshared_copy(data, copy, &memory_fd, error);
    if (handle == nullptr)
        return nullptr;
    const ModuleInfo *info = query_record(handle, path, error);
    if (info == nullptr) {
        unregister_handle(handle);
        close_copy(handle, memory_fd);
        return nullptr;
    }
    VorbelModule *module = new VorbelModule;
    module->handle = handle;
    module->info = info;
    module->memory_fd = memory_fd;
    return module;
}

std::string vorbel_module_error_summary(const std::string &path, const ModuleError &error)
{
    const std::string file = "the vorbel module file \"" + path + "\"";
    switch (error.kind) {
    case ModuleErrorKind::NOT_FOUND:
        return file +
               (access(path.c_str(), F_OK) == 0 ? " is not a regular file" : " does not exist");
    case ModuleErrorKind::OPEN:
        return file + " could not be loaded";
    case ModuleErrorKind::COPY:
        return "no private copy of " + file + " could be made";
    case ModuleErrorKind::NO_EXPORT:
    case ModuleErrorKind::WRONG_MODULE:
        break;
    }
    return "the file \"" + path + "\" is not a vorbel module";
}

std::string vorbel_module_describe_error(const std::string &path, const ModuleError &error)
{
    const std::string summary = vorbel_module_error_summary(path, error);
    // A missing file says all there is to say.
    if (error.kind == ModuleErrorKind::NOT_FOUND)
        return summary;
    return summary + ": " + error.message;
}

VorbelModule *vorbel_module_load(const std::string &path, ModuleError *error)
{
    return vorbel_module_load_as(path, ModuleCopy::ANY, error);
}

void vorbel_module_unload(VorbelModule *module)
{
    if (module == nullptr)
        return;
    unregister_handle(module->handle);
    close_copy(module->handle, module->memory_fd);
    delete module;
}

const ModuleInfo *vorbel_module_info(const VorbelModule *module)
{
    return module->info;
}

void vorbel_module_start(VorbelModule *module, const std::string &profile)
{
    if (module == nullptr)
        return;
    // The module takes a mutable path; hand it a private copy.
    std::string path = profile;
    std::lock_guard<std::mutex> guard(module->lock);
    module->info->Initialize();
    module->info->OpenSettings(&path[0]);
}

void vorbel_module_open_settings(VorbelModule *module, const std::string &profile)
{
    if (module == nullptr)
        return;
    std::string path = profile;
    std::lock_guard<std::mutex> guard(module->lock);
    module->info->OpenSettings(&path[0]);
}

void vorbel_module_render(VorbelModule *module, uint32_t *pixels, int width, int height, int pitch,
                          VisData *data)
{
    if (module == nullptr)
        return;
    std::lock_guard<std::mutex> guard(module->lock);
    module->info->Render(pixels, width, height, pitch, data);
}

// Draws into the frame through the copy: the frame step's way to the module.
static void render_through_copy(void *module, uint32_t *pixels, int32_t width, int32_t height,
                                int32_t pitch, VisData *data)
{
    vorbel_module_render(static_cast<VorbelModule *>(module), pixels, width, height, pitch, data);
}

FrameRender vorbel_module_frame_render(VorbelModule *module)
{
    FrameRender render;
    render.render = render_through_copy;
    render.module = module;
    return render;
}

void vorbel_module_save_settings(VorbelModule *module, const std::string &profile)
{
    if (module == nullptr)
        return;
    std::string path = profile;
    std::lock_guard<std::mutex> guard(module->lock);
    module->info->SaveSettings(&path[0]);
}

} // namespace vorbel_core
