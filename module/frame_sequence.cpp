// module/frame_sequence.cpp - the two entry points that carry the visualisation.
// svis3_Initialize builds the tables, picks the draw path for this CPU and lays out the start
// field; svis3_Render runs one frame as a fixed sequence of steps, each reading what the
// earlier ones wrote: record the frame buffer and the spot look, age the waveform history,
// measure loudness, advance the rotation, colour the new slice, rotate the field and draw it.
// The state lives with the steps that own it.
#include "module/entry_points.h"

#include "module/settings.h"
#include "raster/blend_maps.h"
#include "raster/depth_order.h"
#include "raster/draw_path.h"
#include "raster/frame_target.h"
#include "raster/spot_raster.h"
#include "scene/fixed_point.h"
#include "scene/rotation_program.h"
#include "scene/slice_color.h"
#include "scene/spot_field.h"
#include "scene/transform.h"
#include "scene/trig_tables.h"
#include "scene/waveform_history.h"

namespace vorbel {

// The view copy in index order, for the glow.
static const _item *indexOrder[SPOT_COUNT];

// Draws the view copy: in index order when glowing, far to near when opaque. The draw path
// gets the whole frame's spots at once and may draw them band by band.
static void DrawSpots()
{
    if (!CurrentSettings().blocky) {
        for (int32_t i = 0; i < SPOT_COUNT; i++)
            indexOrder[i] = &_rot_spots[i];
        DrawItems(indexOrder, SPOT_COUNT);
        return;
    }
    SortItems();
    DrawItems(_draw_spots, SPOT_COUNT);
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
    RecordFrameBlocky(settings.blocky != 0);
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
