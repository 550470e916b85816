// tests/cli/output_file_test.cpp - output kinds, frame names, and temporary-name writing.
#include "cli/options.h"
#include "cli/output_file.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

using namespace vorbel::cli;
using vorbel_test::file_exists;
using vorbel_test::read_file;
using vorbel_test::TempDir;
using vorbel_test::write_file;

TEST(OutputKindOf, FollowsTheExtensionOrAFramePattern)
{
    struct Case {
        const char *path;
        OutputKind kind;
    };
    constexpr Case cases[] = {
        {"out.webm", OutputKind::WEBM},
        {"dir/OUT.WEBM", OutputKind::WEBM},
        {"a.mkv", OutputKind::MKV},
        {"a.mp4", OutputKind::MP4},
        {"a.png", OutputKind::PNG},
        {"frames/f-%05d.png", OutputKind::PNG_SEQUENCE},
        {"f%d.png", OutputKind::PNG_SEQUENCE},
        {"f%05d.webm", OutputKind::UNKNOWN}, // a pattern makes PNG frames only
        {"f%s.png", OutputKind::UNKNOWN},    // only integer conversions
        {"f%d-%d.png", OutputKind::UNKNOWN}, // exactly one number
        {"f%00d.png", OutputKind::UNKNOWN},
        {"run%d/f.png", OutputKind::UNKNOWN}, // the number belongs in the file name
        {"a.avi", OutputKind::UNKNOWN},
        {"webm", OutputKind::UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(classify_output(c.path), c.kind);
    }
}

TEST(OutputKindOf, NamesFramesFromThePattern)
{
    EXPECT_EQ(sequence_frame_name("f-%05d.png", 42), "f-00042.png");
    EXPECT_EQ(sequence_frame_name("f%d.png", 7), "f7.png");
}

// A pattern longer than a path may be gets its number written in whole, never cut short into
// the name of some other file; using it then fails with "File name too long".
TEST(OutputKindOf, NamesFramesOfLongPatternsWhole)
{
    const std::string folder = std::string(4090, 'f') + "/";
    EXPECT_EQ(sequence_frame_name(folder + "g-%05d.png", 3), folder + "g-00003.png");
    EXPECT_EQ(sequence_frame_name(folder + "g%d.png", 123456789), folder + "g123456789.png");
}

// Until commit, nothing exists under the output's name; the temporary file is in its folder.
TEST(OutputWriting, AppearsUnderItsNameOnlyWhenCommitted)
{
    TempDir dir;
    OutputFile output;
    output.path = dir.file("clip.webm");
    output.kind = OutputKind::WEBM;
    ASSERT_EQ(prepare_output(&output, false), 0);
    EXPECT_FALSE(file_exists(output.path));
    EXPECT_EQ(output.temp.rfind(dir.path() + "/", 0), 0u) << output.temp;
    write_file(output.location, "frames");
    ASSERT_EQ(commit_output(&output), 0);
    EXPECT_EQ(read_file(output.path), "frames");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.webm"});
}

TEST(OutputWriting, DiscardLeavesNothingBehind)
{
    TempDir dir;
    OutputFile output;
    output.path = dir.file("clip.mkv");
    output.kind = OutputKind::MKV;
    ASSERT_EQ(prepare_output(&output, false), 0);
    write_file(output.location, "half a file");
    discard_output(&output);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(OutputWriting, KeepsAnExistingFileUnlessForced)
{
    TempDir dir;
    OutputFile output;
    output.path = dir.file("clip.webm");
    output.kind = OutputKind::WEBM;
    write_file(output.path, "precious");
    EXPECT_EQ(prepare_output(&output, false), EXIT_FAILED);
    EXPECT_EQ(read_file(output.path), "precious");
    EXPECT_EQ(dir.entries().size(), 1u); // no temporary file either
    ASSERT_EQ(prepare_output(&output, true), 0);
    write_file(output.location, "new");
    ASSERT_EQ(commit_output(&output), 0);
    EXPECT_EQ(read_file(output.path), "new");
}

TEST(OutputWriting, MovesEveryFrameOfASequence)
{
    TempDir dir;
    OutputFile output;
    output.path = dir.file("f-%03d.png");
    output.kind = OutputKind::PNG_SEQUENCE;
    ASSERT_EQ(prepare_output(&output, false), 0);
    for (int i = 0; i < 3; ++i)
        write_file(sequence_frame_name(output.location, i), std::to_string(i));
    ASSERT_EQ(commit_output(&output), 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png"}));
    EXPECT_EQ(read_file(dir.file("f-002.png")), "2");
}

TEST(OutputWriting, RefusesAFolderThatDoesNotExist)
{
    TempDir dir;
    OutputFile output;
    output.path = dir.file("missing/clip.webm");
    output.kind = OutputKind::WEBM;
    EXPECT_EQ(prepare_output(&output, false), EXIT_FAILED);
}
