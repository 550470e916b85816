// module/entry_points.h - the entry points that carry the visualisation.
#pragma once

#include "module/vorbel.h"

#include <cstdint>

namespace vorbel {

// Builds the tables and lays the spot field out in its start positions with zero angles.
void svis3_Initialize();

// Draws one frame of the visualisation into the host's buffer; returns 1.
int svis3_Render(uint32_t *video, int width, int height, int pitch, VisData *data);

// Puts every counter, the switches and the spot field back to their state at load, as if the
// module had just been loaded and initialised (tests and hosts that reload in place).
void RestoreLoadState();

} // namespace vorbel
