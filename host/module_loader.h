/* host/module_loader.h - loads vorbel.svp the way a host does and serialises calls into it.
 *
 * The module keeps its whole state in process-wide storage and takes no locks, so every call
 * into it from any element instance goes through the functions below, which hold one
 * process-wide lock. Two instances that load the same file share one animation.
 */
#ifndef VORBEL_HOST_MODULE_LOADER_H
#define VORBEL_HOST_MODULE_LOADER_H

#include <glib.h>

#include "module/vorbel.h"

/* The one name the module must report. */
#define VORBEL_MODULE_NAME ":: vorbel + lusko ::"

/* Why a module file could not be used. */
typedef enum {
    VORBEL_MODULE_ERROR_NOT_FOUND,   /* no file at the path */
    VORBEL_MODULE_ERROR_OPEN,        /* the dynamic loader refused the file */
    VORBEL_MODULE_ERROR_NO_EXPORT,   /* the file has no QueryModule */
    VORBEL_MODULE_ERROR_WRONG_MODULE /* QueryModule's record is not the vorbel module's */
} VorbelModuleError;

#define VORBEL_MODULE_ERROR (vorbel_module_error_quark())
GQuark vorbel_module_error_quark(void);

/* A loaded module file and the record its QueryModule returned. */
typedef struct {
    void *handle;           /* from dlopen, NULL when nothing is loaded */
    const ModuleInfo *info; /* checked: version 0, the vorbel name, four entry points */
} VorbelModule;

/* Returns the default module file: vorbel.svp beside this plugin, else the installed one. */
gchar *vorbel_module_default_path(void);

/* Loads and checks the module file at path; on failure sets error and leaves module empty. */
gboolean vorbel_module_load(VorbelModule *module, const gchar *path, GError **error);

/* Unloads a module loaded by vorbel_module_load; an empty module is left as it is. */
void vorbel_module_unload(VorbelModule *module);

/* Initialises the module and reads its switches from the profile, under the lock. */
void vorbel_module_start(const VorbelModule *module, const gchar *profile);

/* Draws one frame into pixels (pitch in pixels), under the lock. */
void vorbel_module_render(const VorbelModule *module, guint32 *pixels, gint width, gint height,
                          gint pitch, VisData *data);

/* Writes the module's switches back to the profile, under the lock. */
void vorbel_module_save_settings(const VorbelModule *module, const gchar *profile);

#endif /* VORBEL_HOST_MODULE_LOADER_H */
