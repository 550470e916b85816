// tests/platform/profile_test_support.h - temporary folders and file bytes for profile tests.
// Every test that touches profile files works in a fresh folder of its own under the system's
// temporary folder, removed again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

// On Windows the profile functions are the system's, outside any namespace; declaring the
// namespace lets tests say "using namespace vorbel" on every platform.
namespace vorbel {
}

namespace vorbel_test {

// Creates a fresh, empty folder under the system's temporary folder; returns its path.
std::string MakeTemporaryFolder();

// Removes a folder and everything in it, ignoring what is already gone.
void RemoveTree(const std::string &path);

// Replaces a file with exactly these bytes.
void WriteFileBytes(const std::string &path, const std::string &bytes);

// Returns the bytes of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string &path);

// Tells whether anything (file, folder or link) exists at path.
bool PathExists(const std::string &path);

// Returns the names in a folder, sorted, without "." and "..".
std::string ListFolder(const std::string &path);

// Reads a value through the profile layer into a 256-byte buffer, default "99".
std::string ReadProfileValue(const std::string &file, const char *section, const char *key);

// Gives each test a fresh folder, removed afterwards.
class ProfileFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Returns the path of name inside the test's folder.
    std::string PathOf(const std::string &name) const;

    std::string folder;
};

} // namespace vorbel_test
