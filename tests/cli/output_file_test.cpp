// tests/cli/output_file_test.cpp - output kinds, frame names, and temporary-name writing.
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/stage_hook.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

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
        {"run%d/f.png", OutputKind::PNG}, // only the file name makes a pattern
        {"50%/f-%03d.png", OutputKind::PNG_SEQUENCE},
        {"50%/a.webm", OutputKind::WEBM},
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
    // A '%' in a folder is escaped in the sink's location and comes back as one.
    EXPECT_EQ(sequence_frame_name("50%%/f-%03d.png", 2), "50%/f-002.png");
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

namespace {

OutputFile output_at(const std::string &path)
{
    OutputFile output;
    output.path = path;
    output.kind = classify_output(path);
    return output;
}

// Writes frames 0..count-1 of a prepared sequence, each holding text and its index.
void write_frames(const OutputFile &output, int count, const std::string &text)
{
    for (int i = 0; i < count; ++i)
        write_file(sequence_frame_name(output.location, i), text + std::to_string(i));
}

} // namespace

// Anything already under a name the output would take is kept: a file, a link to one, a
// dangling link, or any frame of a sequence (not only the first).
TEST(OutputWriting, RefusesEveryTakenNameWithoutForce)
{
    struct Case {
        const char *note;
        const char *output;
        const char *taken;
        bool link; // taken is a symbolic link to "elsewhere"
        bool target;
    };
    constexpr Case cases[] = {
        {"file", "a.webm", "a.webm", false, false},
        {"link to a file", "a.mkv", "a.mkv", true, true},
        {"dangling link", "a.webm", "a.webm", true, false},
        {"first frame", "g-%05d.png", "g-00000.png", false, false},
        {"a later frame", "g-%05d.png", "g-00003.png", false, false},
        {"a frame past five digits", "g-%05d.png", "g-123456.png", false, false},
        {"dangling frame link", "g%d.png", "g17.png", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        TempDir dir;
        if (c.target)
            write_file(dir.file("elsewhere"), "theirs");
        if (c.link)
            ASSERT_EQ(symlink("elsewhere", dir.file(c.taken).c_str()), 0);
        else
            write_file(dir.file(c.taken), "theirs");
        const std::vector<std::string> before = dir.entries();
        OutputFile output = output_at(dir.file(c.output));
        testing::internal::CaptureStderr();
        EXPECT_EQ(prepare_output(&output, false), EXIT_FAILED);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "vorbel: " + dir.file(c.taken) +
                           ": exists already (use --force to overwrite it)\n");
        EXPECT_EQ(dir.entries(), before);
    }
}

// Frames that are not the pattern's own (other digits, other names) do not block it.
TEST(OutputWriting, IgnoresNamesThatAreNoFrameOfThePattern)
{
    TempDir dir;
    for (const char *name : {"g-0003.png", "g-00003.png.bak", "g-x0003.png", "h-00003.png"})
        write_file(dir.file(name), "other");
    OutputFile output = output_at(dir.file("g-%05d.png"));
    ASSERT_EQ(prepare_output(&output, false), 0);
    write_frames(output, 2, "new");
    ASSERT_EQ(commit_output(&output), 0);
    EXPECT_EQ(dir.entries().size(), 6u);
}

// Two runs to one name: the second to finish must not replace what the first wrote, whether
// the name is one file or a sequence. Nothing of the loser stays, hidden or not.
TEST(OutputWriting, TheSecondOfTwoRunsToOneNameFails)
{
    for (const char *name : {"a.webm", "f-%02d.png"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        OutputFile first = output_at(dir.file(name)), second = output_at(dir.file(name));
        ASSERT_EQ(prepare_output(&first, false), 0);
        ASSERT_EQ(prepare_output(&second, false), 0);
        const bool sequence = first.kind == OutputKind::PNG_SEQUENCE;
        if (sequence) {
            write_frames(first, 3, "first");
            write_frames(second, 3, "second");
        } else {
            write_file(first.location, "first");
            write_file(second.location, "second");
        }
        ASSERT_EQ(finish_output(&first, 0), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(finish_output(&second, 0), EXIT_FAILED);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(": exists already (use --force to overwrite it)\n"), std::string::npos)
            << err;
        if (sequence) {
            EXPECT_EQ(dir.entries(),
                      (std::vector<std::string>{"f-00.png", "f-01.png", "f-02.png"}));
            EXPECT_EQ(read_file(dir.file("f-02.png")), "first2");
        } else {
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.webm"});
            EXPECT_EQ(read_file(dir.file("a.webm")), "first");
        }
    }
}

// A frame that appears while a sequence renders stops the commit, and the frames moved before
// it go back: the names hold nothing new.
TEST(OutputWriting, TakesBackASequenceThatMeetsATakenFrame)
{
    TempDir dir;
    OutputFile output = output_at(dir.file("f-%02d.png"));
    ASSERT_EQ(prepare_output(&output, false), 0);
    write_frames(output, 4, "new");
    write_file(dir.file("f-02.png"), "theirs");
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit_output(&output), EXIT_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vorbel: " + dir.file("f-02.png") +
                  ": exists already (use --force to overwrite it)\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f-02.png"});
    EXPECT_EQ(read_file(dir.file("f-02.png")), "theirs");
}

// --force replaces an earlier sequence whole: its frames past the new end go too.
TEST(OutputWriting, ForcedSequenceRemovesTheEarlierLongerOne)
{
    TempDir dir;
    for (int i = 0; i < 6; ++i)
        write_file(dir.file("f-" + std::to_string(i) + ".png"), "old");
    write_file(dir.file("f-x.png"), "not a frame");
    OutputFile output = output_at(dir.file("f-%d.png"));
    ASSERT_EQ(prepare_output(&output, true), 0);
    write_frames(output, 3, "new");
    ASSERT_EQ(commit_output(&output), 0);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"f-0.png", "f-1.png", "f-2.png", "f-x.png"}));
    EXPECT_EQ(read_file(dir.file("f-2.png")), "new2");
}

// Every name the file system takes is a valid output name, however little room is left for
// the temporary one beside it; a '%' in the folder is only a character.
TEST(OutputWriting, TakesLongNamesAndPercentFolders)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("50%").c_str(), 0755), 0);
    struct Case {
        std::string path;
        std::string last; // the last name the commit must have written
        int frames;       // 0: a single file
    };
    const std::string sequence(255 - 9, 'e'); // "%05d.png" becomes "00001.png": 255 bytes
    const Case cases[] = {
        {dir.file(std::string(246, 'b') + ".webm"), dir.file(std::string(246, 'b') + ".webm"), 0},
        {dir.file(std::string(250, 'c') + ".webm"), dir.file(std::string(250, 'c') + ".webm"), 0},
        {dir.file(std::string(251, 'd') + ".png"), dir.file(std::string(251, 'd') + ".png"), 0},
        {dir.file(sequence + "%05d.png"), dir.file(sequence + "00001.png"), 2},
        {dir.file("50%/clip.mkv"), dir.file("50%/clip.mkv"), 0},
        {dir.file("50%/f-%03d.png"), dir.file("50%/f-001.png"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        OutputFile output = output_at(c.path);
        ASSERT_EQ(prepare_output(&output, false), 0);
        if (c.frames > 0)
            write_frames(output, c.frames, "frame");
        else
            write_file(output.location, "whole");
        ASSERT_EQ(commit_output(&output), 0);
        EXPECT_TRUE(file_exists(c.last));
    }
    // Five outputs, two frames each for the sequences, and the folder 50% holding two.
    EXPECT_EQ(dir.entries().size(), 6u);
    EXPECT_EQ(vorbel_test::list_folder(dir.file("50%")),
              (std::vector<std::string>{"clip.mkv", "f-000.png", "f-001.png"}));
}

namespace {

// The folder of the sequence whose commit replace_frame_by_folder disturbs.
std::string disturbed_folder;

// Stage hook: once the first frame has moved, turns the old frame 2 into a folder.
void replace_frame_by_folder(const char *stage)
{
    if (std::string(stage) != "moving")
        return;
    unlink((disturbed_folder + "/f-2.png").c_str());
    mkdir((disturbed_folder + "/f-2.png").c_str(), 0755);
}

} // namespace

// A forced commit that fails half-way (a frame's name became a folder after the frames before
// it had moved) puts back every old frame it had set aside and removes the new ones: the names
// hold the old sequence exactly as it was, and nothing is hidden.
TEST(OutputWriting, ForcedSequenceFailingHalfWayPutsTheOldOneBack)
{
    TempDir dir;
    for (int i = 0; i < 6; ++i)
        write_file(dir.file("f-" + std::to_string(i) + ".png"), "old" + std::to_string(i));
    OutputFile output = output_at(dir.file("f-%d.png"));
    ASSERT_EQ(prepare_output(&output, true), 0);
    write_frames(output, 4, "new");
    disturbed_folder = dir.path();
    set_stage_hook(replace_frame_by_folder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit_output(&output), EXIT_FAILED);
    const std::string err = testing::internal::GetCapturedStderr();
    set_stage_hook(nullptr);
    EXPECT_EQ(err, "vorbel: " + dir.file("f-%d.png") + ": cannot write: Is a directory\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f-0.png", "f-1.png", "f-2.png", "f-3.png",
                                                       "f-4.png", "f-5.png"}));
    for (const int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(read_file(dir.file("f-" + std::to_string(i) + ".png")),
                  "old" + std::to_string(i));
    EXPECT_TRUE(vorbel_test::list_folder(dir.file("f-2.png")).empty());
}

namespace {

// Runs vorbel with args from a shell script in the test's folder; the script refers to the
// command line as "$0" "$@".
vorbel_test::RunResult run_in_shell(const std::string &script, const std::vector<std::string> &args,
                                    const TempDir &dir)
{
    std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" || exit 9; shift; " + script,
                                     vorbel_test::vorbel_program(), dir.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return vorbel_test::run_program(argv, vorbel_test::vorbel_environment(dir), dir.path());
}

} // namespace

// An interrupt while the frames of a finished sequence move to their names waits for the move:
// the names then hold the whole sequence, and nothing hidden is left.
TEST(OutputInterrupts, WaitForTheLastStepOfASequence)
{
    TempDir dir;
    const std::string script = "\"$0\" \"$@\" & pid=$!; "
                               "while ! test -e f-0000.png; do :; done; kill -INT $pid; wait $pid";
    // 4 s at 240 frames a second: 960 frames, enough that the move takes a while.
    const vorbel_test::RunResult run =
        run_in_shell(script,
                     {"render", "--size", "16x16", "--fps", "240", "--duration", "4", "-o",
                      dir.file("f-%04d.png")},
                     dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> names = dir.entries();
    EXPECT_EQ(names.size(), 960u);
    EXPECT_EQ(names.front(), "f-0000.png");
    EXPECT_EQ(names.back(), "f-0959.png");
}

// A forced render that fails keeps the old output exactly as it was: a sequence whose frame 2
// became a folder (every frame's name is checked before the first moves), and a single file
// whose render fails. Forced renders that succeed replace a sequence whole.
TEST(OutputWriting, FailedForceKeepsTheOldOutput)
{
    TempDir dir;
    const auto render = [&](const char *duration, bool force) {
        std::vector<std::string> args = {"render", "--duration", duration, "-o",
                                         dir.file("f-%03d.png")};
        args.insert(args.end(), {"--size", "16x16", "--fps", "10"});
        if (force)
            args.push_back("-f");
        return vorbel_test::run_vorbel(args, dir);
    };
    ASSERT_EQ(render("0.25", false).exit_code, 0);
    const std::string first = read_file(dir.file("f-000.png")),
                      second = read_file(dir.file("f-001.png"));
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(unlink(dir.file("f-002.png").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("f-002.png").c_str(), 0755), 0);
    const vorbel_test::RunResult failed = render("0.55", true);
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.err, "vorbel: " + dir.file("f-002.png") + ": is a folder\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png"}));
    EXPECT_EQ(read_file(dir.file("f-000.png")), first);
    EXPECT_EQ(read_file(dir.file("f-001.png")), second);

    ASSERT_EQ(rmdir(dir.file("f-002.png").c_str()), 0);
    EXPECT_EQ(render("0.55", true).exit_code, 0);
    EXPECT_EQ(dir.entries().size(), 6u);
    EXPECT_EQ(render("0.15", true).exit_code, 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f-000.png", "f-001.png"}));

    write_file(dir.file("a.webm"), "precious");
    vorbel_test::write_wav(dir.file("tone.wav"), 1.0, 8000, 440.0);
    const vorbel_test::RunResult past_end =
        vorbel_test::run_vorbel({"render", "-f", dir.file("tone.wav"), "--start", "5", "--size",
                                 "16x16", "-o", dir.file("a.webm")},
                                dir);
    EXPECT_EQ(past_end.exit_code, 2) << past_end.err;
    EXPECT_EQ(read_file(dir.file("a.webm")), "precious");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"a.webm", "f-000.png", "f-001.png", "tone.wav"}));
}

// A progress line read by a reader that goes away (head) must not stop the render half-way:
// the render ends as usual, and no temporary is left.
TEST(OutputInterrupts, OutliveAClosedProgressReader)
{
    TempDir dir;
    const std::string script = "{ \"$0\" \"$@\" 2>&1; echo $? > status; } | head -c 20 >/dev/null";
    const vorbel_test::RunResult run = run_in_shell(
        script,
        {"render", "--size", "320x180", "--duration", "8", "--progress", "-o", dir.file("a.webm")},
        dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("status")), "0\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.webm", "status"}));
}

// A '%' in a folder of the output is a character: render and still write into that folder.
TEST(OutputNames, TakeAPercentInTheFolder)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("50%").c_str(), 0755), 0);
    const vorbel_test::RunResult frames =
        vorbel_test::run_vorbel({"render", "--duration", "0.3", "--size", "16x16", "--fps", "10",
                                 "-o", dir.file("50%/f-%02d.png")},
                                dir);
    EXPECT_EQ(frames.exit_code, 0) << frames.err;
    const vorbel_test::RunResult still = vorbel_test::run_vorbel(
        {"still", "--at", "1", "--size", "16x16", "-o", dir.file("50%/s.png")}, dir);
    EXPECT_EQ(still.exit_code, 0) << still.err;
    EXPECT_EQ(vorbel_test::list_folder(dir.file("50%")),
              (std::vector<std::string>{"f-00.png", "f-01.png", "f-02.png", "s.png"}));
}

// The frames a sequence is written as inside its temporary folder are never longer than the
// names they become: every frame name the folder takes works (the sink writes each frame under
// its name plus seven bytes first), and a pattern whose frames could not be named there is
// refused before any work with one line.
TEST(OutputNames, TakeEveryFrameNameTheFolderTakes)
{
    TempDir dir;
    for (const size_t length : {248u, 249u, 252u, 255u}) {
        SCOPED_TRACE(length);
        const std::string stem(length - 9, 'e'); // "%05d.png" becomes "00000.png": 9 bytes
        const vorbel_test::RunResult run =
            vorbel_test::run_vorbel({"render", "--duration", "0.2", "--size", "16x16", "--fps",
                                     "10", "-o", dir.file(stem + "%05d.png")},
                                    dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(file_exists(dir.file(stem + "00001.png")));
    }
    const std::vector<std::string> before = dir.entries();
    const std::string pattern = dir.file(std::string(256 - 9, 'g') + "%05d.png");
    const vorbel_test::RunResult refused = vorbel_test::run_vorbel(
        {"render", "--duration", "0.2", "--size", "16x16", "--fps", "10", "-o", pattern}, dir);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "vorbel: " + pattern +
                               ": its frame names are longer than the 255 bytes a name may have "
                               "in that folder\n");
    EXPECT_EQ(dir.entries(), before);
}

namespace {

// An owner that is not the running user, for the entries another user leaves in a shared
// folder. Making them takes root, as CI runs the tests.
constexpr uid_t OTHER_USER = 4242;

// Returns every entry under folder (links not followed) with what it is: a file's bytes, a
// link's target, "folder" or "pipe".
std::map<std::string, std::string> snapshot(const std::string &folder)
{
    std::map<std::string, std::string> found;
    namespace fs = std::filesystem;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string().substr(folder.size());
        if (entry.is_symlink())
            found[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "folder";
        else if (entry.is_fifo())
            found[name] = "pipe";
        else
            found[name] = read_file(entry.path().string());
    }
    return found;
}

void make_owned_by(const std::string &path, uid_t owner)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

// What a case plants in the shared folder beside the victim's files; names are relative to
// the folder.
struct Planted {
    const char *name;
    enum { FILE, FOLDER, LINK, PIPE } kind;
    const char *content; // a file's bytes, a link's target
};

} // namespace

// What another user (or anyone, as the running user) may leave in a folder that others can
// write, against the clean-up a render or still does there before it writes: the victim's
// files keep every byte, the run goes on (and so ends: nothing waits on a pipe or reads
// without end), and a temporary of the user's own whose note cannot be believed is left alone
// with one warning line naming it.
TEST(SharedFolders, CleanUpNeverTouchesWhatItCannotProveItsOwn)
{
    ASSERT_EQ(geteuid(), 0u) << "planting entries of another user takes root (CI runs as root); "
                                "tests/cli/shared_folder_test.sh runs the attacks as two users";
    const std::string frames = ".vorbel-frames-AAAAAA";
    const std::string f = frames + "/";
    struct Case {
        const char *note;
        std::vector<Planted> planted;
        bool others;         // planted by another user; else by the running user
        const char *warning; // "" for none
    };
    const Case cases[] = {
        {"a note naming the victim's text files",
         {{"diary-1.txt", Planted::FILE, "one"},
          {"diary-2.txt", Planted::FILE, "two"},
          {"diary-3.txt", Planted::FILE, "three"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n1\ndiary-%d.txt\n"}},
         true,
         ""},
        {"a note naming the victim's frames, a fake first frame",
         {{"shot-0001.png", Planted::FILE, "victim 1"},
          {"shot-0002.png", Planted::FILE, "victim 2"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/shot-0000.png", Planted::FILE, "attacker"},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "attacker"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n1\nshot-%04d.png\n"}},
         true,
         ""},
        {"a bare %d",
         {{"42", Planted::FILE, "the answer"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "keep\n100\n%d\n"}},
         true,
         ""},
        {"a huge count",
         {{"zz-1.png", Planted::FILE, "victim"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n100000000\nzz-%d.png\n"}},
         true,
         ""},
        {"a note that is a pipe",
         {{".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/.commit", Planted::PIPE, ""}},
         true,
         ""},
        {"a link named like a frames folder",
         {{"docs", Planted::FOLDER, ""},
          {"docs/a.txt", Planted::FILE, "a"},
          {".vorbel-frames-LINKED", Planted::LINK, "docs"}},
         true,
         ""},
        {"a link named like a temporary file",
         {{"precious.txt", Planted::FILE, "precious"},
          {".vorbel-cover.png.LINKED", Planted::LINK, "precious.txt"}},
         false,
         ""},
        {"a pipe named like a temporary file",
         {{".vorbel-cover.png.PIPEDD", Planted::PIPE, ""}},
         false,
         ""},
        {"one's own folder, a note naming text files",
         {{"diary-1.txt", Planted::FILE, "one"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n1\ndiary-%d.txt\n"}},
         false,
         "its commit note is not one this command writes"},
        {"one's own folder, a note out of a folder",
         {{"f-0.png", Planted::FILE, "victim"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n1\n../f-%d.png\n"}},
         false,
         "its commit note is not one this command writes"},
        {"one's own folder, a huge count",
         {{"zz-1.png", Planted::FILE, "victim"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/1.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n100000000\nzz-%d.png\n"}},
         false,
         "its commit note does not match the frames in it"},
        {"one's own folder, a note that is a pipe",
         {{".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::PIPE, ""}},
         false,
         "its commit note is not one this command writes"},
        {"one's own folder, a note linking to /dev/zero",
         {{".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::LINK, "/dev/zero"}},
         false,
         "its commit note is not one this command writes"},
        {"one's own folder, a note linking to the victim's file",
         {{"precious.txt", Planted::FILE, "keep\n1\nf-%d.png\n"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.commit", Planted::LINK, "../precious.txt"}},
         false,
         "its commit note is not one this command writes"},
        {"one's own folder, replaced frames that are a link",
         {{"docs", Planted::FOLDER, ""},
          {"docs/0.png", Planted::FILE, "victim"},
          {"f-0.png", Planted::FILE, "victim frame"},
          {".vorbel-frames-AAAAAA", Planted::FOLDER, ""},
          {".vorbel-frames-AAAAAA/0.png", Planted::FILE, "frame"},
          {".vorbel-frames-AAAAAA/.replaced", Planted::LINK, "../docs"},
          {".vorbel-frames-AAAAAA/.commit", Planted::FILE, "replace\n1\nf-%d.png\n"}},
         false,
         "its folder of replaced frames is not one of ours"},
    };
    for (const mode_t mode : {01777, 0777}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.note) + (mode == 01777 ? " (sticky)" : " (not sticky)"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), mode), 0);
            for (const Planted &p : c.planted) {
                const std::string path = dir.file(p.name);
                if (p.kind == Planted::FILE)
                    write_file(path, p.content);
                else if (p.kind == Planted::FOLDER)
                    ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
                else if (p.kind == Planted::LINK)
                    ASSERT_EQ(symlink(p.content, path.c_str()), 0);
                else
                    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            }
            if (c.others) {
                for (const Planted &p : c.planted)
                    ASSERT_NO_FATAL_FAILURE(make_owned_by(dir.file(p.name), OTHER_USER));
            }
            const std::map<std::string, std::string> before = snapshot(dir.path());
            OutputFile output = output_at(dir.file("cover.png"));
            testing::internal::CaptureStderr();
            EXPECT_EQ(prepare_output(&output, false), 0);
            const std::string err = testing::internal::GetCapturedStderr();
            discard_output(&output);
            EXPECT_EQ(snapshot(dir.path()), before);
            if (*c.warning)
                EXPECT_EQ(err, "vorbel: " + dir.file(frames) + ": left alone: " + c.warning + "\n");
            else
                EXPECT_EQ(err, "");
        }
    }
}

// The commit note is written as a new file in the run's own folder: a link put in its place
// (into a folder nobody else can write, so only by the user) is never written through; the
// commit fails with one line, the names are untouched and the linked file keeps its bytes.
TEST(SharedFolders, TheCommitNoteIsNeverWrittenThroughALink)
{
    TempDir dir;
    write_file(dir.file("precious.txt"), "precious");
    OutputFile output = output_at(dir.file("f-%d.png"));
    ASSERT_EQ(prepare_output(&output, false), 0);
    struct stat info;
    ASSERT_EQ(stat(output.temp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    write_frames(output, 3, "new");
    ASSERT_EQ(symlink(dir.file("precious.txt").c_str(), (output.temp + "/.commit").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit_output(&output), EXIT_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vorbel: " + dir.file("f-%d.png") + ": cannot write: File exists\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(read_file(dir.file("precious.txt")), "precious");
}

// In a folder others can write (not sticky), anyone may rename a run's temporary and put a link
// under its name. What the sink writes still reaches the temporary itself; a file is then not
// moved to the output's name (what is under the temporary's name is not the run's), and a
// sequence's frames move from the folder the run made: the linked file or folder keeps every
// byte, and the link is left as it is.
TEST(SharedFolders, ATemporarySwappedForALinkRedirectsNothing)
{
    for (const char *name : {"cover.png", "f-%d.png"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(mkdir(dir.file("docs").c_str(), 0700), 0);
        write_file(dir.file("docs/0.png"), "victim frame");
        write_file(dir.file("precious.txt"), "precious");
        OutputFile output = output_at(dir.file(name));
        ASSERT_EQ(prepare_output(&output, false), 0);
        const bool sequence = output.kind == OutputKind::PNG_SEQUENCE;
        ASSERT_EQ(rename(output.temp.c_str(), dir.file("moved-away").c_str()), 0);
        ASSERT_EQ(
            symlink(dir.file(sequence ? "docs" : "precious.txt").c_str(), output.temp.c_str()), 0);
        const std::string link = output.temp;
        if (sequence)
            write_frames(output, 2, "new");
        else
            write_file(output.location, "new");
        testing::internal::CaptureStderr();
        const int code = commit_output(&output);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(dir.file("precious.txt")), "precious");
        EXPECT_EQ(vorbel_test::list_folder(dir.file("docs")), std::vector<std::string>{"0.png"});
        EXPECT_EQ(read_file(dir.file("docs/0.png")), "victim frame");
        struct stat info;
        EXPECT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        if (sequence) {
            EXPECT_EQ(code, 0) << err;
            EXPECT_EQ(read_file(dir.file("f-1.png")), "new1");
        } else {
            EXPECT_EQ(code, EXIT_FAILED);
            EXPECT_EQ(err, "vorbel: " + dir.file(name) +
                               ": cannot write: its temporary file was replaced\n");
            EXPECT_FALSE(file_exists(dir.file(name)));
        }
    }
}

// A forced commit replaces whatever is under its frames' names, and a failure half-way puts all
// of it back as it was: a frame of another user (with its owner) and a link too.
TEST(SharedFolders, AFailedForcedCommitPutsBackFramesOfOthersAndLinks)
{
    ASSERT_EQ(geteuid(), 0u) << "making a frame of another user takes root (CI runs as root)";
    TempDir dir;
    write_file(dir.file("f-0.png"), "their frame");
    ASSERT_EQ(lchown(dir.file("f-0.png").c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(symlink("elsewhere", dir.file("f-1.png").c_str()), 0);
    for (const int i : {2, 3})
        write_file(dir.file("f-" + std::to_string(i) + ".png"), "old" + std::to_string(i));
    OutputFile output = output_at(dir.file("f-%d.png"));
    ASSERT_EQ(prepare_output(&output, true), 0);
    write_frames(output, 4, "new");
    disturbed_folder = dir.path();
    set_stage_hook(replace_frame_by_folder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit_output(&output), EXIT_FAILED);
    testing::internal::GetCapturedStderr();
    set_stage_hook(nullptr);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"f-0.png", "f-1.png", "f-2.png", "f-3.png"}));
    EXPECT_EQ(read_file(dir.file("f-0.png")), "their frame");
    struct stat info;
    ASSERT_EQ(lstat(dir.file("f-0.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OTHER_USER);
    ASSERT_EQ(lstat(dir.file("f-1.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(dir.file("f-3.png")), "old3");
}
