// tests/platform/profile_file_failure_test.cpp - failed writes lose nothing; links, owners and
// permission bits survive a write. Each failure is made real: a read-only folder, an unreadable
// file, a directory in the file's place, a disk that fills up. Root may write anywhere, so the
// permission cases run in a forked child that first becomes the user nobody.
#ifndef _WIN32

#include "platform/profile_file.h"
#include "tests/platform/profile_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorbel;
using vorbel_test::ListFolder;
using vorbel_test::PathExists;
using vorbel_test::ProfileFolder;
using vorbel_test::ReadFileBytes;
using vorbel_test::ReadProfileValue;
using vorbel_test::WriteFileBytes;

namespace {

// What a child reports through its exit status.
enum ChildResult {
    CHILD_WRITE_REFUSED = 0, // the write reported failure, as it should
    CHILD_WRITE_ACCEPTED = 1,
    CHILD_CANNOT_DROP = 2, // could not become nobody
    CHILD_BAD_SETUP = 3,   // the test's precondition did not hold in the child
    CHILD_CRASHED = 4,
};

const char PROFILE_TEXT[] = "; the user's own layout\n[vorbel]\nBlocky = 0\n\n[other]\nx=1\n";

// Returns the uid and gid of nobody, or false when the system has no such user.
bool FindNobody(uid_t &uid, gid_t &gid)
{
    const struct passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    return true;
}

// Runs body in a forked child, as nobody when the test runs as root, and returns its result.
template <typename Body> ChildResult RunInChild(bool dropRoot, Body body)
{
    pid_t child = fork();
    if (child == 0) {
        uid_t uid = 0;
        gid_t gid = 0;
        if (dropRoot && geteuid() == 0) {
            if (!FindNobody(uid, gid) || setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
                setuid(uid) != 0 || geteuid() == 0)
                _exit(CHILD_CANNOT_DROP);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return CHILD_CRASHED;
    return static_cast<ChildResult>(WEXITSTATUS(status));
}

// Hands a path to nobody when running as root, so the child owns its files as a user would.
void GiveToChild(const std::string &path)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0 && FindNobody(uid, gid)) {
        ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
    }
}

mode_t ModeOf(const std::string &path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::string LinkTarget(const std::string &path)
{
    char target[PATH_MAX] = {};
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

} // namespace

using ProfileFailure = ProfileFolder;

// The file may be written, but no temporary file can be made beside it.
TEST_F(ProfileFailure, LeavesTheFileInAReadOnlyFolder)
{
    std::string file = PathOf("p.ini");
    std::string missing = PathOf("new.ini");
    WriteFileBytes(file, PROFILE_TEXT);
    GiveToChild(folder);
    GiveToChild(file);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ChildResult result = RunInChild(true, [&] {
        if (ReadProfileValue(file, "vorbel", "Blocky") != "0" || access(file.c_str(), W_OK) != 0)
            return CHILD_BAD_SETUP;
        bool refused = WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()) == 0 &&
                       WritePrivateProfileStringA("vorbel", "Blocky", "1", missing.c_str()) == 0;
        return refused ? CHILD_WRITE_REFUSED : CHILD_WRITE_ACCEPTED;
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(result, CHILD_WRITE_REFUSED);
    EXPECT_EQ(ReadFileBytes(file), PROFILE_TEXT);
    EXPECT_EQ(ListFolder(folder), "p.ini ");
}

// A file the writer cannot read must not be replaced by one that holds only the new key.
TEST_F(ProfileFailure, LeavesAnUnreadableFile)
{
    std::string file = PathOf("p.ini");
    WriteFileBytes(file, PROFILE_TEXT);
    GiveToChild(folder);
    GiveToChild(file);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ChildResult result = RunInChild(true, [&] {
        if (access(folder.c_str(), W_OK) != 0 || access(file.c_str(), R_OK) == 0)
            return CHILD_BAD_SETUP;
        if (ReadProfileValue(file, "vorbel", "Blocky") != "99")
            return CHILD_WRITE_ACCEPTED;
        return WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()) == 0
                   ? CHILD_WRITE_REFUSED
                   : CHILD_WRITE_ACCEPTED;
    });
    EXPECT_EQ(result, CHILD_WRITE_REFUSED);
    EXPECT_EQ(ModeOf(file), 0u);
    // A test run by a user other than root needs the bits back to look inside.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(file), PROFILE_TEXT);
    EXPECT_EQ(ListFolder(folder), "p.ini ");
}

TEST_F(ProfileFailure, LeavesADirectoryInTheFilesPlace)
{
    std::string directory = PathOf("p.ini");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    WriteFileBytes(directory + "/inside", "x");
    EXPECT_EQ(ReadProfileValue(directory, "vorbel", "Blocky"), "99");
    EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", directory.c_str()), 0);
    EXPECT_EQ(ListFolder(folder), "p.ini ");
    EXPECT_EQ(ListFolder(directory), "inside ");
}

// RLIMIT_FSIZE stands in for a full disk: the replacement cannot grow past 64 bytes.
TEST_F(ProfileFailure, LeavesTheFileWhenTheDiskIsFull)
{
    std::string file = PathOf("p.ini");
    std::string text = std::string(PROFILE_TEXT) + "[padding]\nfill=" + std::string(200, 'f');
    WriteFileBytes(file, text);
    ChildResult result = RunInChild(false, [&] {
        const struct rlimit limit = {64, 64};
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return CHILD_BAD_SETUP;
        return WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()) == 0
                   ? CHILD_WRITE_REFUSED
                   : CHILD_WRITE_ACCEPTED;
    });
    EXPECT_EQ(result, CHILD_WRITE_REFUSED);
    EXPECT_EQ(ReadFileBytes(file), text);
    EXPECT_EQ(ListFolder(folder), "p.ini ");
}

TEST_F(ProfileFailure, CreatesNothingInAMissingFolder)
{
    std::string file = PathOf("nowhere/p.ini");
    EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
    EXPECT_EQ(ListFolder(folder), "");
}

// A FIFO is no profile: reading must not wait for a writer, and writing leaves it in place.
TEST_F(ProfileFailure, LeavesAFifoInTheFilesPlace)
{
    std::string fifo = PathOf("p.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(ReadProfileValue(fifo, "vorbel", "Blocky"), "99");
    EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", fifo.c_str()), 0);
    struct stat info = {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ListFolder(folder), "p.ini ");
}

// A file without a write bit for the writer is left as it is, though the folder would take a
// replacement. Root may write any file, but not one marked read-only for everybody.
TEST_F(ProfileFailure, LeavesAReadOnlyFile)
{
    const mode_t modes[] = {0444, 0400, 0555};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        std::string file = PathOf("p" + std::to_string(mode) + ".ini");
        WriteFileBytes(file, PROFILE_TEXT);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
        EXPECT_EQ(WritePrivateProfileStringA("vorbel", "NewKey", "1", file.c_str()), 0);
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(ReadFileBytes(file), PROFILE_TEXT);
    }
    EXPECT_EQ(ListFolder(folder), "p256.ini p292.ini p365.ini "); // 0400, 0444, 0555
}

using ProfileReplace = ProfileFolder;

// Links relative, absolute, chained and dangling all stay links; the file they name changes.
TEST_F(ProfileReplace, KeepsSymbolicLinks)
{
    ASSERT_EQ(mkdir(PathOf("real").c_str(), 0755), 0);
    std::string target = PathOf("real/p.ini");
    WriteFileBytes(target, "[vorbel]\nBlocky=0\n");
    struct Case {
        const char *note;
        std::string link;
        std::string pointsTo;
    };
    const Case cases[] = {
        {"relative", PathOf("relative.ini"), "real/p.ini"},
        {"absolute", PathOf("absolute.ini"), target},
        {"link to a link", PathOf("chained.ini"), "relative.ini"},
    };
    int value = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_EQ(symlink(c.pointsTo.c_str(), c.link.c_str()), 0);
        std::string text = std::to_string(value++);
        EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", text.c_str(), c.link.c_str()), 0);
        EXPECT_EQ(LinkTarget(c.link), c.pointsTo);
        EXPECT_EQ(ReadFileBytes(target), "[vorbel]\nBlocky=" + text + "\n");
    }
    std::string dangling = PathOf("dangling.ini");
    ASSERT_EQ(symlink("real/new.ini", dangling.c_str()), 0);
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", dangling.c_str()), 0);
    EXPECT_EQ(LinkTarget(dangling), "real/new.ini");
    EXPECT_EQ(ReadFileBytes(PathOf("real/new.ini")), "[vorbel]\nBlocky=1\n");
    EXPECT_EQ(ListFolder(PathOf("real")), "new.ini p.ini ");
}

TEST_F(ProfileReplace, RefusesALinkLoop)
{
    std::string a = PathOf("a.ini");
    std::string b = PathOf("b.ini");
    ASSERT_EQ(symlink("b.ini", a.c_str()), 0);
    ASSERT_EQ(symlink("a.ini", b.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("vorbel", "Blocky", "1", a.c_str()), 0);
    EXPECT_EQ(ListFolder(folder), "a.ini b.ini ");
}

// The replacement gets the old file's bits whatever the umask; a new file gets the umask's.
TEST_F(ProfileReplace, KeepsPermissionBits)
{
    mode_t savedMask = umask(027);
    const mode_t modes[] = {0640, 0604, 0600, 0666};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        std::string file = PathOf("p" + std::to_string(mode) + ".ini");
        WriteFileBytes(file, "[vorbel]\nBlocky=0\n");
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
        EXPECT_EQ(ModeOf(file), mode);
    }
    std::string fresh = PathOf("fresh.ini");
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", fresh.c_str()), 0);
    umask(savedMask);
    EXPECT_EQ(ModeOf(fresh), 0640u);
}

// Root editing a user's profile gives the replacement back to the user.
TEST_F(ProfileReplace, KeepsTheOwnerWhenRootWrites)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() != 0 || !FindNobody(uid, gid))
        GTEST_SKIP() << "needs root and the user nobody";
    std::string file = PathOf("p.ini");
    WriteFileBytes(file, "[vorbel]\nBlocky=0\n");
    ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
    EXPECT_NE(WritePrivateProfileStringA("vorbel", "Blocky", "1", file.c_str()), 0);
    struct stat info = {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_gid, gid);
    EXPECT_EQ(ReadFileBytes(file), "[vorbel]\nBlocky=1\n");
}

#endif
