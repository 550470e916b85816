// tests/host/fake_module.cpp - module files the element must refuse, one per build flavour:
// FAKE_MODULE_NO_EXPORT exports no QueryModule, FAKE_MODULE_WRONG_VERSION reports version 1,
// FAKE_MODULE_WRONG_NAME reports another name. Their entry points do nothing.
#include "module/vorbel.h"

namespace {

void Initialize() {}
int Render(uint32_t *, int, int, int, VisData *)
{
    return 1;
}
int Settings(char *)
{
    return 1;
}

#if defined(FAKE_MODULE_WRONG_VERSION)
const ModuleInfo info = {1, ":: vorbel + lusko ::", 7, Initialize, Render, Settings, Settings};
#else
const ModuleInfo info = {0, ":: some other module ::", 7, Initialize, Render, Settings, Settings};
#endif

} // namespace

#if defined(FAKE_MODULE_NO_EXPORT)
// A lookalike under another name: the file loads but has no QueryModule.
extern "C" VORBEL_EXPORT const ModuleInfo *QueryOtherModule(void)
{
    return &info;
}
#else
const ModuleInfo *QueryModule(void)
{
    return &info;
}
#endif
