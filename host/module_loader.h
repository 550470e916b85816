/* host/module_loader.h - loads vorbel.svp the way a host does, one private copy per caller.
 *
 * The module keeps its whole state (animation, switches and their write-back flags) in
 * static storage and takes no locks. Every vorbel_module_load therefore maps its own copy of
 * the file, with its own static storage: two element instances never share an animation or a
 * profile, and each copy has its own lock, so calls into one copy come one at a time while
 * different copies run at once. There is no limit on copies beyond memory (about 200 KB of
 * static storage and one mapping of the code each).
 */
#ifndef VORBEL_HOST_MODULE_LOADER_H
#define VORBEL_HOST_MODULE_LOADER_H

#include <glib.h>

#include "module/vorbel.h"

/* Why a module file could not be used. */
typedef enum {
    VORBEL_MODULE_ERROR_NOT_FOUND,    /* no file at the path */
    VORBEL_MODULE_ERROR_OPEN,         /* the dynamic loader refused the file */
    VORBEL_MODULE_ERROR_NO_EXPORT,    /* the file has no QueryModule */
    VORBEL_MODULE_ERROR_WRONG_MODULE, /* QueryModule's record is not the vorbel module's */
    VORBEL_MODULE_ERROR_COPY          /* no private copy could be made or read */
} VorbelModuleError;

#define VORBEL_MODULE_ERROR (vorbel_module_error_quark())
GQuark vorbel_module_error_quark(void);

/* Where the private copy of the file lives while it is loaded. */
typedef enum {
    VORBEL_MODULE_COPY_ANY,       /* in memory, else a temporary file */
    VORBEL_MODULE_COPY_MEMORY,    /* an anonymous memory file (memfd) only */
    VORBEL_MODULE_COPY_TEMP_FILE, /* a file in the temporary folder, removed once mapped */
} VorbelModuleCopy;

/* A loaded private copy of a module file, its checked record and the lock of its calls. */
typedef struct _VorbelModule VorbelModule;

/* Returns the default module file: vorbel.svp beside this plugin, else the installed one. */
gchar *vorbel_module_default_path(void);

/* Loads a private copy of the module file at path and checks its record; NULL and error set
 * when the file is missing, not loadable or not the vorbel module. */
VorbelModule *vorbel_module_load(const gchar *path, GError **error);

/* Loads like vorbel_module_load with the copy kept where `copy` says. */
VorbelModule *vorbel_module_load_as(const gchar *path, VorbelModuleCopy copy, GError **error);

/* Unloads a copy loaded by vorbel_module_load; NULL is allowed. */
void vorbel_module_unload(VorbelModule *module);

/* Returns the record of the loaded copy. */
const ModuleInfo *vorbel_module_info(const VorbelModule *module);

/* Initialises the copy and reads its switches from the profile, under the copy's lock. */
void vorbel_module_start(VorbelModule *module, const gchar *profile);

/* Draws one frame into pixels (pitch in pixels), under the copy's lock. */
void vorbel_module_render(VorbelModule *module, guint32 *pixels, gint width, gint height,
                          gint pitch, VisData *data);

/* Writes the copy's switches back to the profile, under the copy's lock. */
void vorbel_module_save_settings(VorbelModule *module, const gchar *profile);

#endif /* VORBEL_HOST_MODULE_LOADER_H */
