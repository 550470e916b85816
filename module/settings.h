// module/settings.h - the module's three switches and the entry points that load and save them.
#pragma once

#include <cstdint>

namespace vorbel {

// The switches, each a boolean held in a 32-bit integer (0 off, anything else on).
struct Settings {
    int32_t blocky;      // opaque squares sorted far to near instead of additive glow
    int32_t seasick;     // the newest slice sways along an ellipse
    int32_t dynamicSize; // the loudness maxima decay by one every second frame
};

// Returns the switches in force.
const Settings &CurrentSettings();

// Replaces the switches in force (tests and hosts without a profile file).
void ApplySettings(const Settings &settings);

// Puts the switches and their write-back flags back to their state at load.
void ResetSettings();

// Reads the three switches from section "vorbel" of the profile file; returns 1.
int svis3_OpenSettings(char *fileName);

// Writes back the switches that were missing at the last load and still are, then "Version";
// returns 1.
int svis3_SaveSettings(char *fileName);

} // namespace vorbel
