// module/module_info.cpp - the module's one export: the constant record of its entry points.
// A host looks up QueryModule by name and reaches everything else through the record.
#include "module/entry_points.h"
#include "module/settings.h"
#include "module/vorbel.h"

namespace vorbel {

static const ModuleInfo moduleInfo = {
    VORBEL_MODULE_VERSION, VORBEL_MODULE_NAME, VORBEL_MODULE_FLAGS, svis3_Initialize,
    svis3_Render,          svis3_SaveSettings, svis3_OpenSettings,
};

} // namespace vorbel

extern "C" const ModuleInfo *QueryModule(void)
{
    return &vorbel::moduleInfo;
}
