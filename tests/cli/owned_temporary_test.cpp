// tests/cli/owned_temporary_test.cpp - which hidden names count as a dead run's temporaries.
#include "cli/owned_temporary.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace vorbel::cli;
using vorbel_test::TempDir;
using vorbel_test::write_file;

// Only the command's own temporaries whose lock is free are claimed: never a locked one, a
// name of another shape (an older or a user's hidden file), a link, a pipe or a file where a
// folder belongs. Removing the claimed ones leaves everything else.
TEST(OwnedTemporaries, ClaimsOnlyUnlockedTemporariesOfTheirShape)
{
    TempDir dir;
    std::string live;
    const int lock = create_owned_file(dir.path(), "live.webm", &live);
    ASSERT_GE(lock, 0);
    std::string live_frames;
    const int frames_lock = create_owned_folder(dir.path(), &live_frames);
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

    std::vector<StaleTemporary> claimed = claim_stale_temporaries(dir.path());
    std::vector<std::string> names;
    for (StaleTemporary &stale : claimed) {
        names.push_back(stale.path);
        remove_stale_temporary(&stale);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir.file(".vorbel-dead.webm.Ab12Cd"),
                                               dir.file(".vorbel-frames-Xy34Zw")}));
    std::vector<std::string> left = kept;
    left.insert(left.end(),
                {".vorbel-link.webm.Uv90Wx", ".vorbel-pipe.webm.Ef56Gh",
                 live.substr(live.rfind('/') + 1), live_frames.substr(live_frames.rfind('/') + 1)});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
    close(lock);
    close(frames_lock);
    // Unlocked now, the two made above are claimed too.
    claimed = claim_stale_temporaries(dir.path());
    EXPECT_EQ(claimed.size(), 2u);
    for (StaleTemporary &stale : claimed)
        remove_stale_temporary(&stale);
    EXPECT_EQ(dir.entries().size(), kept.size() + 2); // the pipe and the link stay
}
