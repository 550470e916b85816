// tests/support/module_state.h - puts the module back to its state at load for each test.
// The module keeps all its state in process-wide storage, so every test that draws or runs
// frames starts from a freshly "loaded" module with the switches it asks for.
#pragma once

#include "module/entry_points.h"
#include "module/settings.h"
#include "raster/frame_target.h"

#include <gtest/gtest.h>

namespace vorbel_test {

// Tests that draw spots without a frame of the module's also get the spot look of the switches:
// the module's frame sequence records it from them at the start of each frame.
class FreshModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        vorbel::RestoreLoadState();
        vorbel::RecordFrameBlocky(vorbel::CurrentSettings().blocky != 0);
    }
    void UseSwitches(int blocky, int seasick, int dynamicSize)
    {
        vorbel::ApplySettings(vorbel::Settings{blocky, seasick, dynamicSize});
        vorbel::RecordFrameBlocky(blocky != 0);
    }
};

} // namespace vorbel_test
