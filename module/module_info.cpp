// module/module_info.cpp - the module's one export: the constant record of its entry points.
// A host looks up QueryModule by name and reaches everything else through the record.
#include "module/entry_points.h"
#include "module/settings.h"
#include "module/vorbel.h"

namespace vorbel {

constexpr uint32_t MODULE_VERSION = 0;
constexpr uint32_t MODULE_FLAGS = 7; // bits 0..2: the module reads waveform and spectrum

static const ModuleInfo moduleInfo = {
    MODULE_VERSION, VORBEL_MODULE_NAME, MODULE_FLAGS,       svis3_Initialize,
    svis3_Render,   svis3_SaveSettings, svis3_OpenSettings,
};

} // namespace vorbel

extern "C" const ModuleInfo *QueryModule(void)
{
    return &vorbel::moduleInfo;
}
