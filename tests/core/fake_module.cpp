// tests/core/fake_module.cpp - module files that stand in for vorbel.svp, one per build flavour:
// FAKE_MODULE_NO_EXPORT exports no QueryModule, FAKE_MODULE_WRONG_VERSION reports the next version,
// FAKE_MODULE_WRONG_NAME reports another name; their entry points do nothing. FAKE_MODULE_PROBE
// passes as the vorbel module: its Render copies the frame's VisData into the first 1540 bytes
// of the frame (when it holds them) and reports to fake_probe.h how calls overlap, within its
// own copy (a counter in its static storage) and across all copies (the probe library).
#include "module/vorbel.h"

#if defined(FAKE_MODULE_PROBE)
#include <atomic>
#include <cstring>

#include "tests/core/fake_probe.h"
#endif

namespace {

void Initialize() {}
int Settings(char *)
{
    return 1;
}

#if defined(FAKE_MODULE_PROBE)
std::atomic<int> callsInThisCopy{0};

int Render(uint32_t *video, int width, int height, int, VisData *data)
{
    if (callsInThisCopy.fetch_add(1) > 0)
        fake_probe_note_overlap();
    if (static_cast<size_t>(width) * height * 4 >= sizeof(VisData))
        std::memcpy(video, data, sizeof(VisData));
    fake_probe_render();
    callsInThisCopy.fetch_sub(1);
    return 1;
}
#else
int Render(uint32_t *, int, int, int, VisData *)
{
    return 1;
}
#endif

// What the record reports: the vorbel module's version and name, but for the flavours that
// stand for a foreign module.
#if defined(FAKE_MODULE_WRONG_VERSION)
constexpr uint32_t RECORD_VERSION = VORBEL_MODULE_VERSION + 1;
#else
constexpr uint32_t RECORD_VERSION = VORBEL_MODULE_VERSION;
#endif
#if defined(FAKE_MODULE_WRONG_VERSION) || defined(FAKE_MODULE_PROBE)
constexpr const char *RECORD_NAME = VORBEL_MODULE_NAME;
#else
constexpr const char *RECORD_NAME = ":: some other module ::";
#endif

const ModuleInfo info = {RECORD_VERSION, RECORD_NAME, VORBEL_MODULE_FLAGS, Initialize, Render,
                         Settings,       Settings};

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
