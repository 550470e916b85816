// module/settings.cpp - the three switches and their home in the host's profile file.
// Owns the switches; the frame sequence, the waveform history and the rasteriser read them
// through CurrentSettings().
#include "module/settings.h"

namespace vorbel {

static Settings settings = {0, 0, 1};

const Settings &CurrentSettings()
{
    return settings;
}

void ApplySettings(const Settings &newSettings)
{
    settings = newSettings;
}

int svis3_OpenSettings(char *fileName)
{
    (void)fileName;
    return 1;
}

int svis3_SaveSettings(char *fileName)
{
    (void)fileName;
    return 1;
}

} // namespace vorbel
