// Tests of the module record a host receives from QueryModule.
#include "module/entry_points.h"
#include "module/settings.h"
#include "module/vorbel.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks that QueryModule returns the same record on a second call, with the expected text,
// numbers and entry points.
TEST(ModuleInfo, HoldsNameVersionFlagsAndEntryPoints)
{
    const ModuleInfo *info = QueryModule();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, QueryModule());
    EXPECT_STREQ(info->name, ":: vorbel + lusko ::");
    EXPECT_EQ(info->version, 0u);
    EXPECT_EQ(info->flags, 7u);
    // Comparing addresses shows up entries swapped in the record, such as SaveSettings and
    // OpenSettings, which both take a path.
    EXPECT_EQ(info->Initialize, &vorbel::svis3_Initialize);
    EXPECT_EQ(info->Render, &vorbel::svis3_Render);
    EXPECT_EQ(info->SaveSettings, &vorbel::svis3_SaveSettings);
    EXPECT_EQ(info->OpenSettings, &vorbel::svis3_OpenSettings);
}
