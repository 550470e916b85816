// tests/platform/profile_test_support.cpp - temporary folders and file bytes for profile tests.
#include "tests/platform/profile_test_support.h"

#include "platform/profile_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vorbel_test {

namespace fs = std::filesystem;

// These helpers give each test a private folder and raw access to the bytes in it, past the
// profile functions, so that tests can set up and check files independently. SetUp stores the new
// folder's path, PathOf builds names inside it, and TearDown deletes the whole tree.
constexpr uint32_t VALUE_BUFFER_SIZE = 256;

std::string MakeTemporaryFolder()
{
    // mkdtemp needs the six X at the end and replaces them; the Windows branch keeps them as plain
    // text.
    std::string pattern = (fs::temp_directory_path() / "vorbel-profile-XXXXXX").string();
#ifdef _WIN32
    // Windows has no mkdtemp: try numbered names until one is new.
    for (unsigned attempt = 0;; attempt++) {
        std::string name =
            pattern + "-" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        // The result is false when the folder already exists, so true means this call made it.
        if (fs::create_directory(name))
            return name;
    }
#else
    // mkdtemp writes the final name into its argument, so it needs a writable copy with its own
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return std::string();
    return std::string(name.data());
#endif
}

void RemoveTree(const std::string &path)
{
    // With an error code the removal reports failure without throwing a filesystem error out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps Windows from turning \n into \r\n. The file closes on return, so a
    // following read sees all bytes.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string &path)
{
    std::error_code ignored;
    // The link itself is looked at, not its target, so a dangling link counts as existing.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::string ListFolder(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // A folder that cannot be opened gives an empty range and so an empty list.
    for (const fs::directory_entry &entry : fs::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the result comparable, as in "a.ini b.ini "
    // with a blank after each name.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string &name : names)
        list += name + " ";
    return list;
}

std::string ReadProfileValue(const std::string &file, const char *section, const char *key)
{
    using namespace vorbel;
    char buffer[VALUE_BUFFER_SIZE] = {};
    GetPrivateProfileStringA(section, key, "99", buffer, VALUE_BUFFER_SIZE, file.c_str());
    return buffer;
}

void ProfileFolder::SetUp()
{
    folder = MakeTemporaryFolder();
    // A fatal failure here keeps the test body from running without a folder.
    ASSERT_FALSE(folder.empty()) << "no temporary folder";
}

void ProfileFolder::TearDown()
{
    RemoveTree(folder);
}

std::string ProfileFolder::PathOf(const std::string &name) const
{
    // The name must be relative, since joining an absolute path would replace the folder.
    return (fs::path(folder) / name).string();
}

} // namespace vorbel_test
