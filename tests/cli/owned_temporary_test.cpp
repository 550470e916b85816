// tests/cli/owned_temporary_test.cpp - which hidden names count as a dead run's temporaries,
// and how a claimed one is removed: by descriptor, never through a link, never another user's.
#include "cli/owned_temporary.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace vorbel::cli;
using vorbel_test::read_file;
using vorbel_test::TempDir;
using vorbel_test::write_file;

namespace {

// An owner that is not the running user: the entries of another user that a shared folder
// holds. Making them takes root, as CI runs the tests.
constexpr uid_t OTHER_USER = 4242;

std::vector<std::string> claimed_names(const std::vector<StaleTemporary> &claimed)
{
    std::vector<std::string> names;
    for (const StaleTemporary &stale : claimed)
        names.push_back(stale.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Only the command's own temporaries whose lock is free are claimed: never a locked one, a
// name of another shape (an older or a user's hidden file), a link, a pipe or a file where a
// folder belongs. Removing the claimed ones leaves everything else.
TEST(OwnedTemporaries, ClaimsOnlyUnlockedTemporariesOfTheirShape)
{
    TempDir dir;
    const int folder = open_output_folder(dir.path());
    ASSERT_GE(folder, 0);
    std::string live;
    const int lock = create_owned_file(folder, "live.webm", &live);
    ASSERT_GE(lock, 0);
    std::string live_frames;
    const int frames_lock = create_owned_folder(folder, &live_frames);
    ASSERT_GE(frames_lock, 0);
    write_file(dir.file(".vorbel-dead.webm.Ab12Cd"), "stale");
    ASSERT_EQ(mkdir(dir.file(".vorbel-frames-Xy34Zw").c_str(), 0755), 0);
    write_file(dir.file(".vorbel-frames-Xy34Zw/f-0.png"), "stale frame");
    const std::vector<std::string> kept = {
        ".k.webm.Ab12Cd",        // no prefix of ours
        ".vorbel-notes",         // no unique part
        ".vorbel-a.webm.abc",    // too short a unique part
        ".vorbel-a.webm.Ab-2Cd", // not letters and digits
        ".vorbel-frames-Qr78St", // a file where a folder belongs
        "vorbel-a.webm.Ab12Cd",  // not hidden
    };
    for (const std::string &name : kept)
        write_file(dir.file(name), "theirs");
    ASSERT_EQ(mkfifo(dir.file(".vorbel-pipe.webm.Ef56Gh").c_str(), 0644), 0);
    ASSERT_EQ(symlink(".k.webm.Ab12Cd", dir.file(".vorbel-link.webm.Uv90Wx").c_str()), 0);

    std::vector<StaleTemporary> claimed = claim_stale_temporaries(folder);
    EXPECT_EQ(claimed_names(claimed),
              (std::vector<std::string>{".vorbel-dead.webm.Ab12Cd", ".vorbel-frames-Xy34Zw"}));
    for (StaleTemporary &stale : claimed)
        remove_stale_temporary(folder, &stale);
    std::vector<std::string> left = kept;
    left.insert(left.end(),
                {".vorbel-link.webm.Uv90Wx", ".vorbel-pipe.webm.Ef56Gh", live, live_frames});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
    close(lock);
    close(frames_lock);
    // Unlocked now, the two made above are claimed too.
    claimed = claim_stale_temporaries(folder);
    EXPECT_EQ(claimed.size(), 2u);
    for (StaleTemporary &stale : claimed)
        remove_stale_temporary(folder, &stale);
    EXPECT_EQ(dir.entries().size(), kept.size() + 2); // the pipe and the link stay
    close(folder);
}

// In a folder that others can write, a temporary-shaped entry of another user is never
// claimed, opened or removed, whatever it holds; and a frames folder is made 0700, so that
// nobody else can put anything into it.
TEST(OwnedTemporaries, NeverClaimAnotherUsersEntries)
{
    ASSERT_EQ(geteuid(), 0u) << "making entries of another user takes root (CI runs as root); "
                                "tests/cli/shared_folder_test.sh covers this as two users";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    write_file(dir.file(".vorbel-theirs.webm.Ab12Cd"), "their file");
    ASSERT_EQ(mkdir(dir.file(".vorbel-frames-Xy34Zw").c_str(), 0777), 0);
    write_file(dir.file(".vorbel-frames-Xy34Zw/0.png"), "their frame");
    for (const char *name : {".vorbel-theirs.webm.Ab12Cd", ".vorbel-frames-Xy34Zw"})
        ASSERT_EQ(lchown(dir.file(name).c_str(), OTHER_USER, OTHER_USER), 0);
    const int folder = open_output_folder(dir.path());
    ASSERT_GE(folder, 0);
    EXPECT_TRUE(claim_stale_temporaries(folder).empty());
    EXPECT_EQ(read_file(dir.file(".vorbel-theirs.webm.Ab12Cd")), "their file");
    EXPECT_EQ(read_file(dir.file(".vorbel-frames-Xy34Zw/0.png")), "their frame");

    std::string made;
    const int lock = create_owned_folder(folder, &made);
    ASSERT_GE(lock, 0);
    struct stat info;
    ASSERT_EQ(fstat(lock, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    close(lock);
    close(folder);
}

// A stale folder is emptied by descriptor: a link inside it (to a folder or a file elsewhere)
// is removed itself, and nothing it points at is touched; sub-folders go with it.
TEST(OwnedTemporaries, RemoveAStaleFolderWithoutFollowingLinks)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("victim").c_str(), 0700), 0);
    write_file(dir.file("victim/diary.txt"), "dear diary");
    const std::string stale = dir.file(".vorbel-frames-Ab12Cd");
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((stale + "/.replaced").c_str(), 0700), 0);
    write_file(stale + "/.replaced/3.png", "old frame");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (stale + "/folder-link").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("victim/diary.txt").c_str(), (stale + "/.replaced/4.png").c_str()),
              0);
    ASSERT_EQ(mkfifo((stale + "/pipe").c_str(), 0600), 0);
    const int folder = open_output_folder(dir.path());
    std::vector<StaleTemporary> claimed = claim_stale_temporaries(folder);
    ASSERT_EQ(claimed.size(), 1u);
    remove_stale_temporary(folder, &claimed.front());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"victim"});
    EXPECT_EQ(vorbel_test::list_folder(dir.file("victim")), std::vector<std::string>{"diary.txt"});
    EXPECT_EQ(read_file(dir.file("victim/diary.txt")), "dear diary");
    close(folder);
}

// A folder renamed away after it was claimed, and a link to another folder put under its name,
// cannot turn the removal elsewhere: the claimed folder's own files go (wherever it now is),
// the link stays, and the folder it points at keeps every file.
TEST(OwnedTemporaries, RemoveTheClaimedFolderEvenWhenItsNameIsSwapped)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("docs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("docs/sub").c_str(), 0700), 0);
    write_file(dir.file("docs/a.txt"), "a");
    write_file(dir.file("docs/sub/b.txt"), "b");
    const std::string stale = dir.file(".vorbel-frames-Ab12Cd");
    ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
    write_file(stale + "/0.png", "frame");
    const int folder = open_output_folder(dir.path());
    std::vector<StaleTemporary> claimed = claim_stale_temporaries(folder);
    ASSERT_EQ(claimed.size(), 1u);
    ASSERT_EQ(rename(stale.c_str(), dir.file("moved-away").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("docs").c_str(), stale.c_str()), 0);
    remove_stale_temporary(folder, &claimed.front());
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{".vorbel-frames-Ab12Cd", "docs", "moved-away"}));
    EXPECT_TRUE(vorbel_test::list_folder(dir.file("moved-away")).empty());
    EXPECT_EQ(read_file(dir.file("docs/a.txt")), "a");
    EXPECT_EQ(read_file(dir.file("docs/sub/b.txt")), "b");
    close(folder);
}
