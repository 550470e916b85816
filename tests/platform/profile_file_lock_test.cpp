// tests/platform/profile_file_lock_test.cpp - writers in different processes take turns.
// Each write reads the file, changes one value and renames a replacement over it; two writers
// that overlap would each rename their own copy, and the value of the first would be lost.
#ifndef _WIN32

#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace vorbel;
using vorbel_test::ProfileFolder;
using vorbel_test::ReadProfileValue;

namespace {

constexpr int WRITES_PER_WRITER = 150;
constexpr int WRITERS = 2;

// Writes its own key again and again and reads it back each time; returns the read-backs that
// did not give the value just written (a write lost to the other writer).
int WriteAndReadBack(const std::string &file, const std::string &key)
{
    int lost = 0;
    for (int i = 0; i < WRITES_PER_WRITER; i++) {
        std::string value = std::to_string(i);
        if (WritePrivateProfileStringA("vorbel", key.c_str(), value.c_str(), file.c_str()) == 0 ||
            ReadProfileValue(file, "vorbel", key.c_str()) != value)
            lost++;
    }
    return lost;
}

} // namespace

using ProfileLock = ProfileFolder;

TEST_F(ProfileLock, WritersInTwoProcessesLoseNothing)
{
    std::string file = PathOf("p.ini");
    pid_t children[WRITERS];
    for (int w = 0; w < WRITERS; w++) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0)
            _exit(WriteAndReadBack(file, "Writer" + std::to_string(w)) > 0 ? 1 : 0);
    }
    for (int w = 0; w < WRITERS; w++) {
        SCOPED_TRACE(w);
        int status = 0;
        ASSERT_EQ(waitpid(children[w], &status, 0), children[w]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-back differed from the value just written";
        EXPECT_EQ(ReadProfileValue(file, "vorbel", ("Writer" + std::to_string(w)).c_str()),
                  std::to_string(WRITES_PER_WRITER - 1));
    }
    EXPECT_EQ(vorbel_test::ListFolder(folder), "p.ini ");
}

#endif
