// Loads the built module file the way a host does and checks it against the static library.
#include "module/entry_points.h"
#include "module/settings.h"
#include "module/vorbel.h"
#include "tests/platform/profile_test_support.h"
#include "tests/support/audio_sequence.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// The module file as a host holds it: the handle and the record.
struct LoadedModule {
    void *handle = nullptr;
    const ModuleInfo *info = nullptr;
    LoadedModule()
    {
        handle = dlopen(VORBEL_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto query = reinterpret_cast<QueryModuleFunction>(dlsym(handle, "QueryModule"));
        if (query != nullptr)
            info = query();
    }
    ~LoadedModule()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
};

// A profile file in a fresh folder under the system's temporary folder; the folder goes, with
// whatever the module's saves left in it, when the test ends.
struct ProfileFile {
    std::string folder = vorbel_test::MakeTemporaryFolder();
    std::string path = folder + "/vorbel.ini";
    explicit ProfileFile(const char *text)
    {
        EXPECT_FALSE(folder.empty()) << "no temporary folder";
        vorbel_test::WriteFileBytes(path, text);
    }
    ~ProfileFile()
    {
        vorbel_test::RemoveTree(folder);
    }
};

} // namespace

TEST(ModuleFile, ExportsTheRecordByItsPlainName)
{
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_NE(module.info, nullptr);
    EXPECT_EQ(module.info->version, 0u);
    EXPECT_STREQ(module.info->name, ":: vorbel + lusko ::");
    EXPECT_EQ(module.info->flags, 7u);
    // Nothing but QueryModule is visible to the host.
    EXPECT_EQ(dlsym(module.handle, "svis3_Render"), nullptr);
    EXPECT_EQ(dlsym(module.handle, "DrawItem"), nullptr);
    // The module file has its own state, apart from the static library in this test.
    EXPECT_NE(module.info, QueryModule());
}

TEST(ModuleFile, RendersTheSameFramesAsTheStaticLibrary)
{
    LoadedModule module;
    ASSERT_NE(module.info, nullptr) << dlerror();
    struct Case {
        const char *profile;
        int width, height, pitch;
    };
    const Case cases[] = {
        {"[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=1\n", 320, 240, 320},
        {"[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=0\n", 203, 117, 211},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        ProfileFile profile(c.profile);
        std::vector<char> path(profile.path.begin(), profile.path.end());
        path.push_back('\0');
        // The module file keeps its counters from the previous case; so does the static
        // library, which is put back to load state once only.
        if (&c == &cases[0])
            vorbel::RestoreLoadState();
        module.info->Initialize();
        module.info->OpenSettings(path.data());
        vorbel::svis3_Initialize();
        vorbel::svis3_OpenSettings(path.data());

        std::vector<uint32_t> hosted(static_cast<size_t>(c.pitch) * c.height, 0x00202020);
        std::vector<uint32_t> linked = hosted;
        VisData audio;
        for (int n = 0; n < 150; n++) {
            vorbel_test::FillAudioFrame(n, audio);
            ASSERT_EQ(module.info->Render(hosted.data(), c.width, c.height, c.pitch, &audio), 1);
            ASSERT_EQ(vorbel::svis3_Render(linked.data(), c.width, c.height, c.pitch, &audio), 1);
            ASSERT_TRUE(hosted == linked) << "frame " << n;
        }
        EXPECT_EQ(module.info->SaveSettings(path.data()), 1);
    }
}
