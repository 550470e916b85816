// tests/core/module_loader_test.cpp - private copies of the module file, one per load.
// The built vorbel.svp shows that copies keep separate switches; the probe module (see
// fake_module.cpp) shows which calls run at once: never two in one copy, but two copies side
// by side. The expected profile texts follow the module's rule: keys present at the load are
// never rewritten, missing ones are written as "1", and every save stamps the version. Cut and
// damaged files (damaged_modules.h) are refused with an error, whatever the kind of copy.
#include "core/module_loader.h"
#include "module/version.h"
#include "tests/core/damaged_modules.h"
#include "tests/core/fake_probe.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace vorbel_core;

const std::string PROBE_MODULE = std::string(VORBEL_FAKE_MODULE_DIR) + "/fake_probe.svp";

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

VorbelModule *load_or_fail(const std::string &path, ModuleCopy copy)
{
    ModuleError error;
    VorbelModule *module = vorbel_module_load_as(path, copy, &error);
    EXPECT_NE(module, nullptr) << error.message;
    return module;
}

// A fresh folder under the temporary folder, removed by the caller.
fs::path make_temp_folder()
{
    std::string name = (fs::temp_directory_path() / "module-loader-XXXXXX").string();
    EXPECT_NE(mkdtemp(&name[0]), nullptr);
    return name;
}

struct CopyCase {
    const char *name;
    ModuleCopy copy;
};
const CopyCase COPY_CASES[] = {{"in memory", ModuleCopy::MEMORY},
                               {"temporary file", ModuleCopy::TEMP_FILE},
                               {"either", ModuleCopy::ANY}};

// More copies than glibc has link-map namespaces (16), each with a record of its own, and
// each keeping the switches it read: one profile has a user's explicit 0s, one has no keys.
TEST(ModuleLoader, EveryLoadIsACopyWithItsOwnSwitches)
{
    const fs::path dir = make_temp_folder();
    const std::string version = std::string("Version=") + vorbel::VERSION_TEXT + "\n";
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
        vorbel_module_start(modules[7], zeros.string());
        vorbel_module_start(modules[30], missing.string());
        vorbel_module_save_settings(modules[30], missing.string());
        vorbel_module_save_settings(modules[7], zeros.string());
        EXPECT_EQ(read_file(zeros), "[vorbel]\nBlocky=0\nSeasick=0\nDynamicSize=0\n" + version);
        EXPECT_EQ(read_file(missing), "[vorbel]\nBlocky=1\nSeasick=1\nDynamicSize=1\n" + version);
        for (VorbelModule *module : modules)
            vorbel_module_unload(module);
    }
    fs::remove_all(dir);
}

// Expects the loader to refuse the file at path the way it refuses any file it cannot load.
void expect_refused(const std::string &path, ModuleCopy copy)
{
    ModuleError error;
    VorbelModule *module = vorbel_module_load_as(path, copy, &error);
    EXPECT_EQ(module, nullptr);
    vorbel_module_unload(module);
    EXPECT_EQ(error.kind, ModuleErrorKind::OPEN) << error.message;
    EXPECT_EQ(error.message.rfind(path + ": ", 0), 0u) << error.message;
}

// A cut or damaged file would raise SIGBUS in dlopen, when a page of a load segment lies past
// the end of the file: the loader refuses each one with an error instead, in every kind of
// copy, and loads the whole file afterwards.
TEST(ModuleLoader, RefusesCutAndDamagedFiles)
{
    const fs::path dir = make_temp_folder();
    const std::string module = damaged_modules::read_module();
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t cut : damaged_modules::cut_points(module.size()))
        files.emplace_back("cut after " + std::to_string(cut), module.substr(0, cut));
    for (const damaged_modules::Damage &damage : damaged_modules::damages()) {
        files.emplace_back(damage.name, module);
        damage.apply(files.back().second);
    }
    const std::string path = (dir / "vorbel.svp").string();
    for (const CopyCase &c : COPY_CASES) {
        SCOPED_TRACE(c.name);
        for (const auto &[name, bytes] : files) {
            SCOPED_TRACE(name);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            expect_refused(path, c.copy);
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << module;
        vorbel_module_unload(load_or_fail(path, c.copy));
    }
    fs::remove_all(dir);
}

// Each kind of unusable file is told apart, and the message names the file.
TEST(ModuleLoader, RefusedFilesSayWhy)
{
    const fs::path dir = make_temp_folder();
    std::ofstream(dir / "garbage.svp") << "not a shared object";
    struct Case {
        std::string path;
        ModuleErrorKind kind;
    };
    const std::string fakes = VORBEL_FAKE_MODULE_DIR;
    const Case cases[] = {
        {(dir / "missing.svp").string(), ModuleErrorKind::NOT_FOUND},
        {dir.string(), ModuleErrorKind::NOT_FOUND},
        {(dir / "garbage.svp").string(), ModuleErrorKind::OPEN},
        {fakes + "/fake_no_export.svp", ModuleErrorKind::NO_EXPORT},
        {fakes + "/fake_wrong_version.svp", ModuleErrorKind::WRONG_MODULE},
        {fakes + "/fake_wrong_name.svp", ModuleErrorKind::WRONG_MODULE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ModuleError error;
        EXPECT_EQ(vorbel_module_load(c.path, &error), nullptr);
        EXPECT_EQ(static_cast<int>(error.kind), static_cast<int>(c.kind)) << error.message;
        EXPECT_NE(vorbel_module_describe_error(c.path, error).find(c.path), std::string::npos);
    }
    fs::remove_all(dir);
}

// Renders one small frame through the copy.
void render_once(VorbelModule *module)
{
    std::vector<uint32_t> frame(32 * 16, 0);
    VisData data = {};
    vorbel_module_render(module, frame.data(), 32, 16, 32, &data);
}

// Returns whether a thread of this process is asleep in the futex call, which is where a
// thread waiting for a locked mutex sits.
bool waits_in_futex(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

// The probe holds the first render until released. A second render of the same copy either
// waits in the kernel for the copy's lock (right) or runs beside the first (wrong); the test
// watches for whichever happens, then releases the first.
TEST(ModuleLoader, CallsIntoOneCopyComeOneAtATime)
{
    VorbelModule *module = load_or_fail(PROBE_MODULE, ModuleCopy::ANY);
    ASSERT_NE(module, nullptr);
    fake_probe_hold();
    std::thread first([module] { render_once(module); });
    while (fake_probe_running() < 1)
        std::this_thread::yield();
    std::atomic<pid_t> second_id{0};
    std::thread second([module, &second_id] {
        second_id = static_cast<pid_t>(syscall(SYS_gettid));
        render_once(module);
    });
    while (second_id == 0)
        std::this_thread::yield();
    while (fake_probe_running() < 2 && !waits_in_futex(second_id))
        std::this_thread::yield();
    EXPECT_EQ(fake_probe_running(), 1);
    fake_probe_release();
    first.join();
    second.join();
    EXPECT_EQ(fake_probe_renders(), 2);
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

namespace {

// Paths as hosts spell them (OBS's own plugin folder has "//") name the file once.
TEST(ModuleSearch, NormalisesThePathsItNames)
{
    struct Case {
        const char *path, *normal;
    };
    constexpr Case cases[] = {
        {"/usr//lib/x86_64-linux-gnu/obs-plugins", "/usr/lib/x86_64-linux-gnu/obs-plugins"},
        {"//a///b/", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"a/./b", "a/b"},
        {"/a/../b", "/a/../b"}, // a link may stand before ".."
        {"/", "/"},
        {"vorbel.svp", "vorbel.svp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorbel_module_normalise_path(c.path), c.normal);
    }
}

// The host's own copy comes first, then the installed one, each once.
TEST(ModuleSearch, LooksBesideTheHostFirstThenInTheInstalledFolder)
{
    const std::vector<std::string> alone = vorbel_module_search_list_for("");
    ASSERT_EQ(alone.size(), 1u);
    const std::string installed = alone[0];
    EXPECT_EQ(fs::path(installed).filename(), "vorbel.svp");
    EXPECT_EQ(installed.find("//"), std::string::npos) << installed;

    EXPECT_EQ(
        vorbel_module_search_list_for("/usr//lib/x86_64-linux-gnu/obs-plugins/vorbel-obs.so"),
        (std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/obs-plugins/vorbel.svp", installed}));
    const std::string installed_folder = fs::path(installed).parent_path().string();
    EXPECT_EQ(vorbel_module_search_list_for(installed_folder + "//libgstvorbel.so"),
              std::vector<std::string>{installed});
    // This program's own list starts beside it, where the build puts the module.
    const std::vector<std::string> own = vorbel_module_search_list();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(fs::canonical(own[0]), fs::canonical(VORBEL_MODULE_FILE));
    EXPECT_EQ(own[1], installed);
}

// The first place holding a file is loaded; without one, the error names every place looked
// in, in order, and says which of them holds something that is not a file.
TEST(ModuleSearch, LoadsTheFirstFileFoundAndNamesEveryPlaceWithoutOne)
{
    const fs::path dir = make_temp_folder();
    const std::vector<std::string> places = {(dir / "own/vorbel.svp").string(),
                                             (dir / "folder/vorbel.svp").string(),
                                             (dir / "installed/vorbel.svp").string()};
    for (const char *folder : {"own", "folder/vorbel.svp", "installed"})
        fs::create_directories(dir / folder);

    std::string path = "unchanged";
    ModuleError error;
    EXPECT_EQ(vorbel_module_load_first(places, &path, &error), nullptr);
    EXPECT_EQ(path, "");
    EXPECT_EQ(error.kind, ModuleErrorKind::NOT_FOUND);
    EXPECT_EQ(error.message, "no vorbel module file was found; looked for \"" + places[0] +
                                 "\", then \"" + places[1] + "\" (not a regular file), then \"" +
                                 places[2] + "\"");

    for (const std::string &holder : {places[2], places[0]}) {
        SCOPED_TRACE(holder);
        fs::copy_file(VORBEL_MODULE_FILE, holder);
        VorbelModule *module = vorbel_module_load_first(places, &path, &error);
        EXPECT_NE(module, nullptr) << error.message;
        EXPECT_EQ(path, holder);
        vorbel_module_unload(module);
    }
    fs::remove_all(dir);
}

} // namespace
