// host/module_loader.cpp - private copies of vorbel.svp, the checks of their records, their locks.
// Each load reads the module file and hands the dynamic loader a copy of it under a path of its
// own: an anonymous memory file (memfd), or where memory files cannot be mapped executable a
// temporary file, removed as soon as it is mapped. The loader takes each copy for another
// library with its own static storage, which is all the module's state. Unlike a new link-map
// namespace per instance (of which glibc allows only a handful per process, and which the
// address sanitizer does not follow) this has no limit but memory. The element calls these
// functions from its state changes and its streaming thread.
#include "host/module_loader.h"
#include "host/module_file_check.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <glib/gstdio.h>
#include <sys/mman.h>
#include <unistd.h>

#define MODULE_FILE_NAME "vorbel.svp"

// A temporary name is tried again this often when the loader returns an object already loaded.
constexpr int LOAD_ATTEMPTS = 4;

struct _VorbelModule {
    void *handle;           // from dlopen
    const ModuleInfo *info; // checked: version 0, the vorbel name, four entry points
    int memory_fd;          // the memfd of a copy in memory, else -1; open while loaded, so
                            // its /proc path names no other copy
    GMutex lock;            // the copy's entry points are called one at a time
};

// The handles of the copies loaded now. The loader hands back an object already loaded when a
// new copy's path equals an old one's (a temporary name made again after its file was removed),
// which would share that copy's state: such a load is caught here.
static GMutex live_lock;
static GHashTable *live_handles;

G_DEFINE_QUARK(vorbel - module - error - quark, vorbel_module_error)

gchar *vorbel_module_default_path(void)
{
    // The plugin file's own folder: a build tree keeps the module there, next to the plugin.
    Dl_info plugin_info;
    if (dladdr(reinterpret_cast<void *>(&vorbel_module_default_path), &plugin_info) != 0 &&
        plugin_info.dli_fname != NULL) {
        // The loader reports the path the plugin was opened by, relative when it was.
        g_autofree gchar *file = g_canonicalize_filename(plugin_info.dli_fname, NULL);
        g_autofree gchar *folder = g_path_get_dirname(file);
        gchar *beside = g_build_filename(folder, MODULE_FILE_NAME, NULL);
        if (g_file_test(beside, G_FILE_TEST_IS_REGULAR))
            return beside;
        g_free(beside);
    }
    return g_build_filename(VORBEL_INSTALLED_MODULE_DIR, MODULE_FILE_NAME, NULL);
}

// Returns whether the record is the vorbel module's, with all four entry points present.
static gboolean is_vorbel_record(const ModuleInfo *info)
{
    return info != NULL && info->version == 0 && info->name != NULL &&
           std::strcmp(info->name, VORBEL_MODULE_NAME) == 0 && info->Initialize != NULL &&
           info->Render != NULL && info->SaveSettings != NULL && info->OpenSettings != NULL;
}

// Writes all of data to fd; returns FALSE with errno set when a write fails.
static gboolean write_all(int fd, const gchar *data, gsize length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return FALSE;
        data += written;
        length -= (gsize)written;
    }
    return TRUE;
}

// Checks the private copy open at fd just before it is loaded; FALSE with error set when the
// loader could not map it whole (it would raise SIGBUS instead of failing).
static gboolean check_copy(int fd, GError **error)
{
    std::string problem;
    if (vorbel_module_file_check_fd(fd, &problem))
        return TRUE;
    g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_OPEN, "the private copy: %s",
                problem.c_str());
    return FALSE;
}

// Loads the file's bytes from an anonymous memory file; its descriptor goes to *memory_fd.
static void *open_memory_copy(const gchar *data, gsize length, int *memory_fd, GError **error)
{
    const int fd = memfd_create(MODULE_FILE_NAME, MFD_CLOEXEC);
    if (fd < 0 || !write_all(fd, data, length)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_COPY, "no copy in memory: %s",
                    g_strerror(errno));
        if (fd >= 0)
            close(fd);
        return NULL;
    }
    if (!check_copy(fd, error)) {
        close(fd);
        return NULL;
    }
    g_autofree gchar *path = g_strdup_printf("/proc/self/fd/%d", fd);
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_OPEN, "%s", dlerror());
        close(fd);
        return NULL;
    }
    *memory_fd = fd;
    return handle;
}

// Loads the file's bytes from a temporary file, which is removed once it is mapped.
static void *open_temp_file_copy(const gchar *data, gsize length, GError **error)
{
    g_autofree gchar *name = NULL;
    g_autoptr(GError) temp_error = NULL;
    const int fd = g_file_open_tmp("vorbel-XXXXXX.svp", &name, &temp_error);
    if (fd < 0) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_COPY, "no temporary copy: %s",
                    temp_error->message);
        return NULL;
    }
    const gboolean written = write_all(fd, data, length);
    const int write_errno = errno;
    g_autoptr(GError) check_error = NULL;
    const gboolean checked = written && check_copy(fd, &check_error);
    close(fd);
    void *handle = checked ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : NULL;
    const gchar *load_error = checked && handle == NULL ? dlerror() : NULL;
    g_unlink(name);
    if (!written)
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_COPY,
                    "no temporary copy at %s: %s", name, g_strerror(write_errno));
    else if (!checked)
        g_propagate_error(error, g_steal_pointer(&check_error));
    else if (handle == NULL)
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_OPEN, "%s", load_error);
    return handle;
}

// Loads a private copy of data where `copy` says; memory first when either will do.
static void *open_copy(const gchar *data, gsize length, VorbelModuleCopy copy, int *memory_fd,
                       GError **error)
{
    *memory_fd = -1;
    if (copy == VORBEL_MODULE_COPY_TEMP_FILE)
        return open_temp_file_copy(data, length, error);
    g_autoptr(GError) memory_error = NULL;
    void *handle = open_memory_copy(data, length, memory_fd, &memory_error);
    if (handle != NULL)
        return handle;
    if (copy == VORBEL_MODULE_COPY_MEMORY) {
        g_propagate_error(error, g_steal_pointer(&memory_error));
        return NULL;
    }
    return open_temp_file_copy(data, length, error);
}

// Records a new copy's handle; FALSE when the loader gave back one loaded already.
static gboolean register_handle(void *handle)
{
    g_mutex_lock(&live_lock);
    if (live_handles == NULL)
        live_handles = g_hash_table_new(g_direct_hash, g_direct_equal);
    const gboolean added = g_hash_table_add(live_handles, handle);
    g_mutex_unlock(&live_lock);
    return added;
}

static void unregister_handle(void *handle)
{
    g_mutex_lock(&live_lock);
    g_hash_table_remove(live_handles, handle);
    g_mutex_unlock(&live_lock);
}

// Closes a copy's handle and memory file.
static void close_copy(void *handle, int memory_fd)
{
    dlclose(handle);
    if (memory_fd >= 0)
        close(memory_fd);
}

// Returns the checked record of a loaded copy, or NULL with error set.
static const ModuleInfo *query_record(void *handle, const gchar *path, GError **error)
{
    // dlsym returns a data pointer; the C++ cast to a function pointer is conditionally
    // supported and always works with the POSIX loader.
    void *symbol = dlsym(handle, "QueryModule");
    if (symbol == NULL) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_NO_EXPORT,
                    "%s has no QueryModule export", path);
        return NULL;
    }
    const ModuleInfo *info = reinterpret_cast<QueryModuleFunction>(symbol)();
    if (!is_vorbel_record(info)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_WRONG_MODULE,
                    "%s reports version %u and name \"%s\", expected version 0 and \"%s\"", path,
                    info != NULL ? info->version : 0u,
                    info != NULL && info->name != NULL ? info->name : "(none)", VORBEL_MODULE_NAME);
        return NULL;
    }
    return info;
}

// Loads a copy that no other live copy shares; returns its handle or NULL with error set.
static void *open_unshared_copy(const gchar *data, gsize length, VorbelModuleCopy copy,
                                int *memory_fd, GError **error)
{
    for (int attempt = 0; attempt < LOAD_ATTEMPTS; attempt++) {
        void *handle = open_copy(data, length, copy, memory_fd, error);
        if (handle == NULL || register_handle(handle))
            return handle;
        // Only the reference this load added goes; the other copy stays loaded.
        close_copy(handle, *memory_fd);
    }
    g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_COPY,
                "the dynamic loader gave back a copy in use %d times", LOAD_ATTEMPTS);
    return NULL;
}

VorbelModule *vorbel_module_load_as(const gchar *path, VorbelModuleCopy copy, GError **error)
{
    if (path == NULL || !g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_NOT_FOUND,
                    "no module file at %s", path != NULL ? path : "(none)");
        return NULL;
    }
    g_autofree gchar *data = NULL;
    gsize length = 0;
    g_autoptr(GError) read_error = NULL;
    if (!g_file_get_contents(path, &data, &length, &read_error)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_COPY, "%s",
                    read_error->message);
        return NULL;
    }
    std::string problem;
    if (!vorbel_module_file_check_bytes(reinterpret_cast<const guint8 *>(data), length, &problem)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_OPEN, "%s: %s", path,
                    problem.c_str());
        return NULL;
    }
    int memory_fd = -1;
    void *handle = open_unshared_copy(data, length, copy, &memory_fd, error);
    if (handle == NULL)
        return NULL;
    const ModuleInfo *info = query_record(handle, path, error);
    if (info == NULL) {
        unregister_handle(handle);
        close_copy(handle, memory_fd);
        return NULL;
    }
    VorbelModule *module = g_new0(VorbelModule, 1);
    module->handle = handle;
    module->info = info;
    module->memory_fd = memory_fd;
    g_mutex_init(&module->lock);
    return module;
}

VorbelModule *vorbel_module_load(const gchar *path, GError **error)
{
    return vorbel_module_load_as(path, VORBEL_MODULE_COPY_ANY, error);
}

void vorbel_module_unload(VorbelModule *module)
{
    if (module == NULL)
        return;
    unregister_handle(module->handle);
    close_copy(module->handle, module->memory_fd);
    g_mutex_clear(&module->lock);
    g_free(module);
}

const ModuleInfo *vorbel_module_info(const VorbelModule *module)
{
    return module->info;
}

void vorbel_module_start(VorbelModule *module, const gchar *profile)
{
    g_return_if_fail(module != NULL && profile != NULL);
    // The module takes a mutable path; hand it a private copy.
    g_autofree gchar *path = g_strdup(profile);
    g_mutex_lock(&module->lock);
    module->info->Initialize();
    module->info->OpenSettings(path);
    g_mutex_unlock(&module->lock);
}

void vorbel_module_render(VorbelModule *module, guint32 *pixels, gint width, gint height,
                          gint pitch, VisData *data)
{
    g_return_if_fail(module != NULL);
    g_mutex_lock(&module->lock);
    module->info->Render(pixels, width, height, pitch, data);
    g_mutex_unlock(&module->lock);
}

void vorbel_module_save_settings(VorbelModule *module, const gchar *profile)
{
    g_return_if_fail(module != NULL && profile != NULL);
    g_autofree gchar *path = g_strdup(profile);
    g_mutex_lock(&module->lock);
    module->info->SaveSettings(path);
    g_mutex_unlock(&module->lock);
}
