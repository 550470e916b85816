// host/module_loader.cpp - dlopen of vorbel.svp, the checks of its record, and the lock.
// Owns the process-wide lock that serialises every call into any loaded module; the element
// calls these functions from its state changes and its streaming thread.
#include "host/module_loader.h"

#include <cstring>
#include <dlfcn.h>

#define MODULE_FILE_NAME "vorbel.svp"

// The module's entry points must be called one at a time across the whole process.
static GMutex module_lock;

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

gboolean vorbel_module_load(VorbelModule *module, const gchar *path, GError **error)
{
    module->handle = NULL;
    module->info = NULL;
    if (path == NULL || !g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_NOT_FOUND,
                    "no module file at %s", path != NULL ? path : "(none)");
        return FALSE;
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_OPEN, "%s", dlerror());
        return FALSE;
    }
    // dlsym returns a data pointer; the C++ cast to a function pointer is conditionally
    // supported and always works with the POSIX loader.
    void *symbol = dlsym(handle, "QueryModule");
    if (symbol == NULL) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_NO_EXPORT,
                    "%s has no QueryModule export", path);
        dlclose(handle);
        return FALSE;
    }
    const ModuleInfo *info = reinterpret_cast<QueryModuleFunction>(symbol)();
    if (!is_vorbel_record(info)) {
        g_set_error(error, VORBEL_MODULE_ERROR, VORBEL_MODULE_ERROR_WRONG_MODULE,
                    "%s reports version %u and name \"%s\", expected version 0 and \"%s\"", path,
                    info != NULL ? info->version : 0u,
                    info != NULL && info->name != NULL ? info->name : "(none)", VORBEL_MODULE_NAME);
        dlclose(handle);
        return FALSE;
    }
    module->handle = handle;
    module->info = info;
    return TRUE;
}

void vorbel_module_unload(VorbelModule *module)
{
    if (module->handle == NULL)
        return;
    g_mutex_lock(&module_lock);
    dlclose(module->handle);
    g_mutex_unlock(&module_lock);
    module->handle = NULL;
    module->info = NULL;
}

void vorbel_module_start(const VorbelModule *module, const gchar *profile)
{
    g_return_if_fail(module->info != NULL && profile != NULL);
    // The module takes a mutable path; hand it a private copy.
    g_autofree gchar *path = g_strdup(profile);
    g_mutex_lock(&module_lock);
    module->info->Initialize();
    module->info->OpenSettings(path);
    g_mutex_unlock(&module_lock);
}

void vorbel_module_render(const VorbelModule *module, guint32 *pixels, gint width, gint height,
                          gint pitch, VisData *data)
{
    g_return_if_fail(module->info != NULL);
    g_mutex_lock(&module_lock);
    module->info->Render(pixels, width, height, pitch, data);
    g_mutex_unlock(&module_lock);
}

void vorbel_module_save_settings(const VorbelModule *module, const gchar *profile)
{
    g_return_if_fail(module->info != NULL && profile != NULL);
    g_autofree gchar *path = g_strdup(profile);
    g_mutex_lock(&module_lock);
    module->info->SaveSettings(path);
    g_mutex_unlock(&module_lock);
}
