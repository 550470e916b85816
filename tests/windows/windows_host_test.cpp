// tests/windows/windows_host_test.cpp - vorbel.svp as a Windows media player sees it.
// Loads the DLL from the program's folder with LoadLibraryA, looks up QueryModule with
// GetProcAddress and drives the module only through the record it returns: frames of the
// shared audio sequence must hash as the regression fixture made on Linux says, and the
// switches travel through the system's own profile functions. Runs under Wine in the cross
// builds; each test loads the DLL afresh, so each starts from the module's state at load.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "module/version.h"
#include "module/vorbel.h"
#include "tests/support/audio_sequence.h"
#include "tests/support/frame_hash.h"
#include "tests/support/regression_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *MODULE_FILE = "vorbel.svp";
constexpr const char *SECTION = "vorbel";

// Hashes of one regression case, frame by frame.
using FrameHashes = std::vector<uint64_t>;

// Reads the fixture: "<case> <frame> <hash in hex>" per line, '#' starts a comment line.
std::map<std::string, FrameHashes> ReadFixture(const std::string &path)
{
    std::map<std::string, FrameHashes> fixture;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        size_t frame = 0;
        uint64_t hash = 0;
        if (!(fields >> name >> frame >> std::hex >> hash))
            continue;
        FrameHashes &hashes = fixture[name];
        if (hashes.size() <= frame)
            hashes.resize(frame + 1);
        hashes[frame] = hash;
    }
    return fixture;
}

// Returns a full path in the temporary folder, unique to this process and the given stem.
std::string TempFilePath(const char *stem)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "vorbel-host-" + std::to_string(GetCurrentProcessId()) + "-" +
           stem + ".ini";
}

// Reads a key of section "vorbel" with the system's profile function; "<absent>" if missing.
std::string ReadProfileKey(const std::string &path, const char *key)
{
    char value[256] = {};
    GetPrivateProfileStringA(SECTION, key, "<absent>", value, sizeof value, path.c_str());
    return value;
}

// Loads vorbel.svp for each test and unloads it after, so module state never leaks between
// tests: a DLL's static storage starts anew with every load.
class WindowsHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Load();
    }

    void TearDown() override
    {
        Unload();
        for (const std::string &path : profiles)
            DeleteFileA(path.c_str());
    }

    void Load()
    {
        module = LoadLibraryA(MODULE_FILE);
        ASSERT_NE(module, nullptr) << "LoadLibraryA failed, error " << GetLastError();
        // GetProcAddress returns a generic function pointer; going through void (*)(void)
        // converts it to the record's real type without a function-cast warning.
        const auto entry = reinterpret_cast<void (*)(void)>(GetProcAddress(module, "QueryModule"));
        query = reinterpret_cast<QueryModuleFunction>(entry);
        ASSERT_NE(query, nullptr) << "no export named QueryModule";
        info = query();
        ASSERT_NE(info, nullptr);
    }

    // Unloads the DLL and checks that the system really let go of it.
    void Unload()
    {
        if (module == nullptr)
            return;
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleA(MODULE_FILE), nullptr) << "vorbel.svp is still loaded";
        module = nullptr;
        query = nullptr;
        info = nullptr;
    }

    // Returns a fresh profile path, deleted when the test ends.
    std::string NewProfile(const char *stem)
    {
        profiles.push_back(TempFilePath(stem));
        DeleteFileA(profiles.back().c_str());
        return profiles.back();
    }

    // Sets the switches the way a user does: by writing them into the profile file the host
    // passes to OpenSettings.
    void OpenSwitches(int blocky, int seasick, int dynamicSize)
    {
        const std::string path = NewProfile("switches");
        WritePrivateProfileStringA(SECTION, "Blocky", std::to_string(blocky).c_str(), path.c_str());
        WritePrivateProfileStringA(SECTION, "Seasick", std::to_string(seasick).c_str(),
                                   path.c_str());
        WritePrivateProfileStringA(SECTION, "DynamicSize", std::to_string(dynamicSize).c_str(),
                                   path.c_str());
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        EXPECT_EQ(info->OpenSettings(name.data()), 1);
    }

    // Calls a settings entry point with a writable copy of the path, as hosts pass char*.
    int CallSettings(int (*entry)(char *), const std::string &path)
    {
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        return entry(name.data());
    }

    // Renders frames first..first+count-1 of the audio sequence onto the regression
    // background and returns the hash of each.
    FrameHashes RenderFrames(const vorbel_test::RegressionCase &c, int count)
    {
        std::vector<uint32_t> video(static_cast<size_t>(c.pitch) * c.height);
        VisData audio;
        FrameHashes hashes;
        for (int n = 0; n < count; n++) {
            vorbel_test::FillAudioFrame(n, audio);
            vorbel_test::PaintBackground(video.data(), c.height, c.pitch, n);
            EXPECT_EQ(info->Render(video.data(), c.width, c.height, c.pitch, &audio), 1);
            // The whole pitch is hashed, as the fixture is: the padding must keep the
            // background.
            hashes.push_back(vorbel_test::HashFrame(video.data(), c.pitch, c.height, c.pitch));
        }
        return hashes;
    }

    HMODULE module = nullptr;
    QueryModuleFunction query = nullptr;
    const ModuleInfo *info = nullptr;
    std::vector<std::string> profiles;
};

// Returns whether an address lies inside the loaded image of a module.
bool IsInsideModule(HMODULE module, const void *address)
{
    const auto *base = reinterpret_cast<const unsigned char *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const auto *p = static_cast<const unsigned char *>(address);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

TEST_F(WindowsHost, FindsTheRecordUnderThePlainExportName)
{
    // The decorations a compiler may add to a C or stdcall name must not be what the DLL
    // exports: a host asks for exactly "QueryModule".
    EXPECT_EQ(GetProcAddress(module, "_QueryModule"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "QueryModule@0"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_QueryModule@0"), nullptr);
    EXPECT_EQ(query(), info);
    EXPECT_EQ(info->version, 0u);
    EXPECT_STREQ(info->name, ":: vorbel + lusko ::");
    EXPECT_EQ(info->flags, 7u);
    // The record and its entry points live in the DLL, not in some copy made by the loader.
    EXPECT_TRUE(IsInsideModule(module, info));
    EXPECT_TRUE(IsInsideModule(module, reinterpret_cast<const void *>(info->Initialize)));
    EXPECT_TRUE(IsInsideModule(module, reinterpret_cast<const void *>(info->Render)));
    EXPECT_TRUE(IsInsideModule(module, reinterpret_cast<const void *>(info->SaveSettings)));
    EXPECT_TRUE(IsInsideModule(module, reinterpret_cast<const void *>(info->OpenSettings)));
}

TEST_F(WindowsHost, StartsAnewAfterUnloadAndReload)
{
    // The frames of a second load repeat those of the first: nothing of the first run
    // survives the unload, and the run is deterministic. A mid-run Initialize would not do
    // this, since it keeps the hue, the maxima and the program counter.
    const vorbel_test::RegressionCase &c = vorbel_test::REGRESSION_CASES[0];
    info->Initialize();
    const FrameHashes first = RenderFrames(c, 30);
    Unload();
    Load();
    info->Initialize();
    EXPECT_EQ(RenderFrames(c, 30), first);
}

TEST_F(WindowsHost, SavesMissingSwitchesThroughTheProfileFunctions)
{
    // A profile without the section reads every switch as missing; the save writes "1" for
    // each and stamps the version. A later edit by the user survives the next load and save.
    const std::string path = NewProfile("save");
    EXPECT_EQ(CallSettings(info->OpenSettings, path), 1);
    EXPECT_EQ(CallSettings(info->SaveSettings, path), 1);
    EXPECT_EQ(ReadProfileKey(path, "Blocky"), "1");
    EXPECT_EQ(ReadProfileKey(path, "Seasick"), "1");
    EXPECT_EQ(ReadProfileKey(path, "DynamicSize"), "1");
    EXPECT_EQ(ReadProfileKey(path, "Version"), vorbel::VERSION_TEXT);

    WritePrivateProfileStringA(SECTION, "Blocky", "0", path.c_str());
    WritePrivateProfileStringA(SECTION, "Seasick", "99", path.c_str());
    WritePrivateProfileStringA(SECTION, "Version", "0.5", path.c_str());
    EXPECT_EQ(CallSettings(info->OpenSettings, path), 1);
    EXPECT_EQ(CallSettings(info->SaveSettings, path), 1);
    EXPECT_EQ(ReadProfileKey(path, "Blocky"), "0");
    EXPECT_EQ(ReadProfileKey(path, "Seasick"), "1"); // "99" counts as missing
    EXPECT_EQ(ReadProfileKey(path, "DynamicSize"), "1");
    EXPECT_EQ(ReadProfileKey(path, "Version"), vorbel::VERSION_TEXT);
}

// One regression case of the fixture, run through the DLL.
class WindowsHostFixture : public WindowsHost,
                           public ::testing::WithParamInterface<vorbel_test::RegressionCase> {};

TEST_P(WindowsHostFixture, RendersTheLinuxFrameHashes)
{
    // The switches come in through the profile file, then the host initialises and renders:
    // the order a media player follows. The fixture was made by the Linux build; equal hashes
    // mean both compilers produced the same arithmetic on every pixel of every frame.
    const vorbel_test::RegressionCase &c = GetParam();
    const std::map<std::string, FrameHashes> fixture = ReadFixture(VORBEL_FRAME_HASHES);
    const auto expected = fixture.find(c.name);
    ASSERT_TRUE(expected != fixture.end())
        << "no hashes for " << c.name << " in " << VORBEL_FRAME_HASHES;
    ASSERT_EQ(expected->second.size(), static_cast<size_t>(vorbel_test::FIXTURE_FRAMES));

    OpenSwitches(c.blocky, c.seasick, c.dynamicSize);
    info->Initialize();
    const FrameHashes actual = RenderFrames(c, vorbel_test::FIXTURE_FRAMES);
    for (int n = 0; n < vorbel_test::FIXTURE_FRAMES; n++) {
        char want[17], got[17];
        std::snprintf(want, sizeof want, "%016llx",
                      static_cast<unsigned long long>(expected->second[n]));
        std::snprintf(got, sizeof got, "%016llx", static_cast<unsigned long long>(actual[n]));
        ASSERT_STREQ(got, want) << c.name << " frame " << n << " is the first to differ";
    }
}

// Turns a case name into a test name: letters, digits and underscores only.
std::string CaseTestName(const ::testing::TestParamInfo<vorbel_test::RegressionCase> &param)
{
    std::string name = param.param.name;
    for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RegressionCases, WindowsHostFixture,
                         ::testing::ValuesIn(vorbel_test::REGRESSION_CASES), CaseTestName);

} // namespace

namespace vorbel_test {

// Prints a regression case by its name in test reports.
void PrintTo(const RegressionCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace vorbel_test
