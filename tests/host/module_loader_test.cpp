// tests/host/module_loader_test.cpp - private copies of the module file, one per load.
// The built vorbel.svp shows that copies keep separate switches; the probe module (see
// fake_module.cpp) shows which calls run at once: never two in one copy, but two copies side
// by side. The expected profile texts follow the module's rule: keys present at the load are
// never rewritten, missing ones are written as "1", and every save stamps the version.
#include "host/module_loader.h"
#include "tests/core/fake_probe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::string PROBE_MODULE = std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp";

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

VorbelModule *load_or_fail(const std::string &path, VorbelModuleCopy copy)
{
    g_autoptr(GError) error = nullptr;
    VorbelModule *module = vorbel_module_load_as(path.c_str(), copy, &error);
    EXPECT_NE(module, nullptr) << (error != nullptr ? error->message : "");
    return module;
}

struct CopyCase {
    const char *name;
    VorbelModuleCopy copy;
};
const CopyCase COPY_CASES[] = {{"in memory", VORBEL_MODULE_COPY_MEMORY},
                               {"temporary file", VORBEL_MODULE_COPY_TEMP_FILE},
                               {"either", VORBEL_MODULE_COPY_ANY}};

// More copies than glibc has link-map namespaces (16), each with a record of its own, and
// each keeping the switches it read: one profile has a user's explicit 0s, one has no keys.
TEST(ModuleLoader, EveryLoadIsACopyWithItsOwnSwitches)
{
    g_autoptr(GError) error = nullptr;
    gchar *made = g_dir_make_tmp("module-loader-XXXXXX", &error);
    ASSERT_NE(made, nullptr);
    const fs::path dir = made;
    g_free(made);
    for (const CopyCase &c : COPY_CASES) {
        SCOPED_TRACE(c.name);
        std::vector<VorbelModule *> modules;
        for (int i = 0; i < 40; i++) {
            modules.push_back(load_or_fail(VORBEL_MODULE_FILE, c.copy));
            ASSERT_NE(modules.back(), nullptr);
            for (int j = 0; j < i; j++)
                ASSERT_NE(vorbel_module_info(modules[j]), vorbel_module_info(modules[i]));
        }
        const fs::path zeros = dir / "zeros.ini", missing = dir / "missing.ini";
        std::ofstream(zeros) << "[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\n";
        std::ofstream(missing) << "[vorbel]\n";
        // Both read before either saves: a shared set of switches would mix them up.
        vorbel_module_start(modules[7], zeros.c_str());
        vorbel_module_start(modules[30], missing.c_str());
        vorbel_module_save_settings(modules[30], missing.c_str());
        vorbel_module_save_settings(modules[7], zeros.c_str());
        EXPECT_EQ(read_file(zeros), "[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\nVersion=1.01\n");
        EXPECT_EQ(read_file(missing),
                  "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\nVersion=1.01\n");
        for (VorbelModule *module : modules)
            vorbel_module_unload(module);
    }
    fs::remove_all(dir);
}

// Renders one small frame through the copy.
void render_once(VorbelModule *module)
{
    std::vector<guint32> frame(32 * 16, 0);
    VisData data = {};
    vorbel_module_render(module, frame.data(), 32, 16, 32, &data);
}

// Each probe render waits 20 ms for a partner: without the copy's lock the threads would meet.
TEST(ModuleLoader, CallsIntoOneCopyComeOneAtATime)
{
    VorbelModule *module = load_or_fail(PROBE_MODULE, VORBEL_MODULE_COPY_ANY);
    ASSERT_NE(module, nullptr);
    fake_probe_reset(20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([module] {
            for (int i = 0; i < 4; i++)
                render_once(module);
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(fake_probe_renders(), 12);
    EXPECT_EQ(fake_probe_overlaps(), 0);
    EXPECT_EQ(fake_probe_most_at_once(), 1);
    vorbel_module_unload(module);
}

// Two copies on two threads render at the same time: a lock shared between copies would keep
// the second out until the first gave up waiting (5 s) and the most at once would be 1.
TEST(ModuleLoader, DifferentCopiesRunAtOnce)
{
    for (const CopyCase &c : COPY_CASES) {
        SCOPED_TRACE(c.name);
        VorbelModule *first = load_or_fail(PROBE_MODULE, c.copy);
        VorbelModule *second = load_or_fail(PROBE_MODULE, c.copy);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        fake_probe_reset(5000);
        std::thread other([second] { render_once(second); });
        render_once(first);
        other.join();
        EXPECT_EQ(fake_probe_renders(), 2);
        EXPECT_EQ(fake_probe_overlaps(), 0);
        EXPECT_EQ(fake_probe_most_at_once(), 2);
        vorbel_module_unload(first);
        vorbel_module_unload(second);
    }
}

} // namespace
