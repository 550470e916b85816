// tests/support/module_state.h - puts the module back to its state at load for each test.
// The module keeps all its state in process-wide storage, so every test that draws or runs
// frames starts from a freshly "loaded" module with the switches it asks for.
#pragma once

#include "module/entry_points.h"
#include "module/settings.h"

#include <gtest/gtest.h>

namespace vorbel_test {

class FreshModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        vorbel::RestoreLoadState();
    }
    void UseSwitches(int blocky, int seasick, int dynamicSize)
    {
        vorbel::ApplySettings(vorbel::Settings{blocky, seasick, dynamicSize});
    }
};

} // namespace vorbel_test
