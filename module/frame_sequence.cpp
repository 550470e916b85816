// module/frame_sequence.cpp - the two entry points that carry the visualisation.
// svis3_Initialize builds the tables, picks the draw path for this CPU and lays out the start
// field; svis3_Render runs one frame as a fixed sequence of steps, each reading what the
// earlier ones wrote: record the frame buffer, age the waveform history, measure loudness,
// advance the rotation, colour the new slice, rotate the field and draw it. The state lives
// with the steps that own it.
#include "module/entry_points.h"

#include "module/frame_target.h"
#include "module/settings.h"
#include "raster/blend_maps.h"
#include "raster/depth_order.h"
#include "raster/draw_path.h"
#include "raster/spot_raster.h"
#include "scene/fixed_point.h"
#include "scene/rotation_program.h"
#include "scene/slice_color.h"
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "scene/trig_tables.h"
#include "scene/waveform_history.h"

namespace vorbel {

// Draws the view copy: in index order when glowing, far to near when opaque.
static void DrawSpots()
{
    if (!CurrentSettings().blocky) {
        for (const _item &spot : _rot_spots)
            DrawItem(&spot);
        return;
    }
    SortItems();
    for (const _item *spot : _draw_spots)
        DrawItem(spot);
}

// A frame without a buffer, an audio record or pixels would be drawn with a zero scale or
// through a null pointer; such a frame is refused before any state changes.
static bool IsDrawableFrame(const uint32_t *video, int width, int height, const VisData *data)
{
    return video != nullptr && data != nullptr && width >= 1 && height >= 1;
}

void svis3_Initialize()
{
    BuildBlendMaps();
    ChooseDrawPath();
    InitializeMathTables(FIXED_ONE);
    LayOutStartField();
}

int svis3_Render(uint32_t *video, int width, int height, int pitch, VisData *data)
{
    if (!IsDrawableFrame(video, width, height, data))
        return 1;
    const Settings &settings = CurrentSettings();
    RecordFrameTarget(video, width, height, pitch);
    if (settings.dynamicSize)
        DecayPeakMaxima();
    AdvanceSwayPhase();
    ShiftHistory();
    WriteNewestSlice(*data, settings.seasick != 0);
    ResetSliceDepths();
    MeasurePeaks(*data);
    AdvanceRotation();
    ColorNewestSlice();
    RotateAll(_rot);
    RestoreAngles();
    DrawSpots();
    return 1;
}

void RestoreLoadState()
{
    ResetSettings();
    ResetLoudness();
    ResetHue();
    ResetRotationProgram();
    svis3_Initialize();
}

} // namespace vorbel
