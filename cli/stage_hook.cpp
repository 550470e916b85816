// cli/stage_hook.cpp - the one stage hook of the process; null in the vorbel program.
#include "cli/stage_hook.h"

namespace vorbel::cli {

namespace {

StageHook installed_hook = nullptr;

} // namespace

void set_stage_hook(StageHook hook)
{
    installed_hook = hook;
}

void announce_stage(const char *stage)
{
    if (installed_hook)
        installed_hook(stage);
}

} // namespace vorbel::cli
