// tests/support/draw_paths.h - runs a test once on every draw path this build and CPU have.
// Every path must draw the same pixels as the plain one, so the suites that check pixels
// are parameterised over the available paths; the fixture puts the test's path in force
// after the module is reset and puts the previous path back afterwards.
#pragma once

#include "raster/draw_path.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorbel {

// Prints a path by its name in test reports.
inline void PrintTo(DrawPath path, std::ostream *out)
{
    *out << DrawPathName(path);
}

} // namespace vorbel

namespace vorbel_test {

// Returns the draw paths this build can run on this CPU, the plain reference first.
inline std::vector<vorbel::DrawPath> AvailableDrawPaths()
{
    std::vector<vorbel::DrawPath> paths;
    for (int32_t p = 0; p < vorbel::DRAW_PATH_COUNT; p++) {
        if (vorbel::IsDrawPathAvailable(static_cast<vorbel::DrawPath>(p)))
            paths.push_back(static_cast<vorbel::DrawPath>(p));
    }
    return paths;
}

// Names a parameterised test after its path: ".../plain", ".../sse2".
inline std::string DrawPathTestName(const testing::TestParamInfo<vorbel::DrawPath> &info)
{
    return vorbel::DrawPathName(info.param);
}

// Puts a draw path in force for as long as it lives, then the one in force before.
class ScopedDrawPath {
public:
    explicit ScopedDrawPath(vorbel::DrawPath path)
    {
        // Settle the module's own choice first, so that it is what comes back afterwards.
        vorbel::ChooseDrawPath();
        previous = vorbel::CurrentDrawPath();
        selected = vorbel::SelectDrawPath(path);
    }
    ~ScopedDrawPath()
    {
        vorbel::SelectDrawPath(previous);
    }
    ScopedDrawPath(const ScopedDrawPath &) = delete;
    ScopedDrawPath &operator=(const ScopedDrawPath &) = delete;
    bool selected = false;

private:
    vorbel::DrawPath previous = vorbel::DrawPath::PLAIN;
};

// A freshly loaded module drawing on the test's path.
class FreshModuleOnPath : public FreshModule, public testing::WithParamInterface<vorbel::DrawPath> {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        vorbel::ChooseDrawPath();
        previous = vorbel::CurrentDrawPath();
        ASSERT_TRUE(vorbel::SelectDrawPath(GetParam())) << vorbel::DrawPathName(GetParam());
    }
    void TearDown() override
    {
        vorbel::SelectDrawPath(previous);
    }

private:
    vorbel::DrawPath previous = vorbel::DrawPath::PLAIN;
};

} // namespace vorbel_test

// Instantiates the parameterised suite `suite` once per available draw path.
#define VORBEL_ON_EACH_DRAW_PATH(suite)                                                            \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, testing::ValuesIn(vorbel_test::AvailableDrawPaths()),   \
                             vorbel_test::DrawPathTestName)
