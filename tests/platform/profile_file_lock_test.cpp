// tests/platform/profile_file_lock_test.cpp - writers in different processes take turns.
// Each write reads the file, changes one value and renames a replacement over it; two writers
// that overlap would each rename their own copy, and the value of the first would be lost.
#ifndef _WIN32

#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorbel;
using vorbel_test::ProfileFolder;
using vorbel_test::ReadFileBytes;
using vorbel_test::ReadProfileValue;
using vorbel_test::WriteFileBytes;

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

// Tells whether a lock request waits on the file with this inode: the kernel lists each
// waiting request in /proc/locks as a "->" line naming the file as device:inode.
bool IsLockRequestWaiting(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string file = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    }
    return false;
}

// Takes the write lock on the whole file open at fd as another writer's open file would hold
// it: an open-file-description lock where the system has one.
bool HoldWriteLock(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
    return fcntl(fd, F_SETLK, &lock) == 0;
#endif
}

} // namespace

using ProfileLock = ProfileFolder;

// A write of a missing key decides under the writer's lock whether the key is missing: a
// value stored by the lock's holder while the write waits for the lock stays. A check made
// before taking the lock would still find the key missing and write over that value.
TEST_F(ProfileLock, WriteOfAMissingKeyDecidesUnderTheLock)
{
    const std::string file = PathOf("p.ini");
    WriteFileBytes(file, "[vorbel]\nBlocky=0\n");
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(HoldWriteLock(fd));
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lock stays with the parent's descriptor; the child's copy of it would hold the
        // lock too and keep its own write waiting for ever.
        close(fd);
        _exit(WriteMissingProfileStringA("vorbel", "DynamicSize", "1", "99", file.c_str()) != 0
                  ? 0
                  : 1);
    }
    // The other writer stores the key in place while the write waits, then lets it go.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsLockRequestWaiting(info.st_ino) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_TRUE(IsLockRequestWaiting(info.st_ino)) << "the write never waited for the lock";
    const std::string stored = "[vorbel]\nBlocky=0\nDynamicSize=0\n";
    ASSERT_EQ(pwrite(fd, stored.data(), stored.size(), 0), static_cast<ssize_t>(stored.size()));
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(file), stored);
}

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
