// module/frame_sequence.cpp - placeholder while the frame path is written.
#include "module/entry_points.h"

namespace vorbel {

void svis3_Initialize()
{
}

int svis3_Render(uint32_t *video, int width, int height, int pitch, VisData *data)
{
    (void)video, (void)width, (void)height, (void)pitch, (void)data;
    return 1;
}

} // namespace vorbel
