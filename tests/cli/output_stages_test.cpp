// tests/cli/output_stages_test.cpp - render and still stopped at each stage of writing their
// output (vorbel_staged), then signalled or killed there: what is left under the output name
// and hidden beside it, and what the next run into the folder makes of a killed run's files.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

using namespace vorbel_test;

namespace {

const std::vector<std::string> SMALL = {"--size", "16x16", "--fps", "10"};

std::vector<std::string> with_small(std::vector<std::string> args)
{
    args.insert(args.begin() + 1, SMALL.begin(), SMALL.end());
    return args;
}

// Returns the hidden names in the folder but the output files of running children (".run-"):
// the temporaries of the command.
std::vector<std::string> hidden_entries(const TempDir &dir)
{
    std::vector<std::string> hidden;
    for (const std::string &name : dir.entries()) {
        if (name[0] == '.' && name.rfind(".run-", 0) != 0)
            hidden.push_back(name);
    }
    return hidden;
}

} // namespace

// A signal at any moment before the output is complete ends the command with one line, exit 2,
// and nothing under the output name or hidden: while the input's length is looked up (before
// anything is created), and right after the temporary appeared (before the run loop starts).
TEST(OutputInterrupts, LeaveNothingAtAnyStage)
{
    struct Case {
        const char *stage;
        int signal;
        const char *command; // render or still, which also names the error line
        bool from_file;      // from a WAV file (its length is looked up) or the demo
        const char *output;
    };
    constexpr Case cases[] = {
        {"length-lookup", SIGHUP, "render", true, "long.mp4"},
        {"length-lookup", SIGINT, "render", true, "f-%05d.png"},
        {"temporary-created", SIGINT, "render", false, "long.webm"},
        {"temporary-created", SIGTERM, "render", true, "long.mp4"},
        {"temporary-created", SIGHUP, "render", false, "f-%05d.png"},
        {"temporary-created", SIGTERM, "still", false, "still.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + strsignal(c.signal) + " " + c.output);
        TempDir dir;
        write_wav(dir.file("tone.wav"), 2.0, 8000, 440.0);
        std::vector<std::string> args = with_small({c.command, "-o", dir.file(c.output)});
        if (c.from_file)
            args.push_back(dir.file("tone.wav"));
        if (std::string(c.command) == "still")
            args.insert(args.end(), {"--at", "1"});
        StagedRun run(args, dir);
        ASSERT_TRUE(run.reach(c.stage));
        kill(run.pid(), c.signal);
        const RunResult result = run.finish();
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_EQ(result.err, std::string("vorbel: ") + c.command + ": interrupted\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"tone.wav"});
    }
}

// Once the run is over, a signal no longer throws the output away: at the end of the run and
// while a sequence's frames move to their names it waits, and the whole output arrives.
TEST(OutputInterrupts, WaitForTheOutputOnceTheRunIsOver)
{
    struct Case {
        const char *stage;
        int signal;
        const char *output;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"run-ended", SIGINT, "a.webm", {"a.webm"}},
        {"run-ended", SIGHUP, "f-%d.png", {"f-0.png", "f-1.png", "f-2.png"}},
        {"moving", SIGTERM, "f-%d.png", {"f-0.png", "f-1.png", "f-2.png"}},
        {"moving", SIGINT, "s.png", {"s.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + strsignal(c.signal) + " " + c.output);
        TempDir dir;
        const bool still = std::string(c.output) == "s.png";
        const std::vector<std::string> args =
            still ? with_small({"still", "--at", "0.1", "-o", dir.file(c.output)})
                  : with_small({"render", "--duration", "0.25", "-o", dir.file(c.output)});
        StagedRun run(args, dir);
        ASSERT_TRUE(run.reach(c.stage));
        kill(run.pid(), c.signal);
        const RunResult result = run.finish();
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(dir.entries(), c.names);
    }
}

// kill -9 cannot be held: the temporary of the killed run stays, a file or a frames folder,
// until the next run into that folder (render or still, to any name) removes it.
TEST(OutputTemporaries, OfAKilledRunAreRemovedByTheNext)
{
    struct Case {
        const char *killed;
        const char *next;
    };
    constexpr Case cases[] = {
        {"k.webm", "other.webm"},
        {"f-%03d.png", "s.png"},
        {"k.png", "g-%d.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killed);
        TempDir dir;
        const auto command_for = [&](const std::string &name) {
            return name.find(".png") != std::string::npos && name.find('%') == std::string::npos
                       ? with_small({"still", "--at", "0.1", "-o", dir.file(name)})
                       : with_small({"render", "--duration", "0.2", "-o", dir.file(name)});
        };
        {
            StagedRun run(command_for(c.killed), dir);
            ASSERT_TRUE(run.reach("temporary-created"));
            kill(run.pid(), SIGKILL);
            EXPECT_EQ(run.finish().exit_code, -1);
        }
        ASSERT_EQ(hidden_entries(dir).size(), 1u);
        EXPECT_EQ(hidden_entries(dir).front().rfind(".vorbel-", 0), 0u);
        const RunResult next = run_vorbel(command_for(c.next), dir);
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_TRUE(hidden_entries(dir).empty());
        EXPECT_FALSE(file_exists(dir.file(c.killed)));
    }
}

// The temporary of a run that still lives is its own: a second run into the folder, started
// and finished while the first waits with its temporary made, leaves it, and the first then
// completes as usual.
TEST(OutputTemporaries, OfALiveRunAreLeftAlone)
{
    for (const char *first : {"a.webm", "f-%02d.png"}) {
        SCOPED_TRACE(first);
        TempDir dir;
        StagedRun run(with_small({"render", "--duration", "0.2", "-o", dir.file(first)}), dir);
        ASSERT_TRUE(run.reach("temporary-created"));
        const std::vector<std::string> held = hidden_entries(dir);
        ASSERT_EQ(held.size(), 1u);
        const RunResult second =
            run_vorbel(with_small({"render", "--duration", "0.2", "-o", dir.file("b.webm")}), dir);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(hidden_entries(dir), held);
        const RunResult result = run.finish();
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(hidden_entries(dir).empty());
        EXPECT_TRUE(file_exists(dir.file("b.webm")));
        EXPECT_TRUE(file_exists(dir.file(first[0] == 'a' ? "a.webm" : "f-00.png")));
    }
}

namespace {

// Renders the sequence f-%d.png into dir with args (after the small size), killed with SIGKILL
// once its first frame has moved to its name; false when it never got there.
bool kill_during_move(const TempDir &dir, const std::vector<std::string> &args)
{
    StagedRun run(args, dir);
    if (!run.reach("moving"))
        return false;
    kill(run.pid(), SIGKILL);
    return run.finish().exit_code == -1;
}

} // namespace

// A sequence killed while its frames move holds part of the new sequence (and, forced, part of
// the old one); the next run into the folder finishes the move, so the names then hold the new
// sequence whole (the old frames past its end gone) and nothing is hidden.
TEST(OutputTemporaries, OfAKilledMoveAreFinishedByTheNext)
{
    for (const bool force : {true, false}) {
        SCOPED_TRACE(force ? "forced over six frames" : "into an empty folder");
        TempDir dir;
        const std::vector<std::string> old_render = with_small(
            {"render", "--duration", "0.55", "--size", "24x24", "-o", dir.file("f-%d.png")});
        if (force) {
            ASSERT_EQ(run_vorbel(old_render, dir).exit_code, 0);
        }
        std::vector<std::string> new_render =
            with_small({"render", "--duration", "0.25", "-o", dir.file("f-%d.png")});
        if (force)
            new_render.push_back("-f");
        ASSERT_TRUE(kill_during_move(dir, new_render));
        ASSERT_EQ(hidden_entries(dir).size(), 1u);
        const RunResult next =
            run_vorbel(with_small({"still", "--at", "0.1", "-o", dir.file("s.png")}), dir);
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(before_closing_line(next.err, dir.file("s.png")),
                  "vorbel: " + dir.file("f-%d.png") +
                      ": finishing the move of a render that was killed during it\n");
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"f-0.png", "f-1.png", "f-2.png", "s.png"}));
        // The same render, undisturbed, in a folder of its own writes the same frames.
        ASSERT_EQ(mkdir(dir.file("whole").c_str(), 0755), 0);
        std::vector<std::string> reference = new_render;
        reference[reference.size() - (force ? 2 : 1)] = dir.file("whole/f-%d.png");
        ASSERT_EQ(run_vorbel(reference, dir).exit_code, 0);
        for (const char *frame : {"f-0.png", "f-1.png", "f-2.png"}) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(read_file(dir.file(frame)),
                      read_file(dir.file(std::string("whole/") + frame)));
        }
    }
}

// When the killed move cannot be finished (a frame's name became a folder meanwhile), the next
// run takes it back instead: the old sequence returns exactly as it was.
TEST(OutputTemporaries, OfAKilledMoveThatCannotFinishAreTakenBack)
{
    TempDir dir;
    ASSERT_EQ(
        run_vorbel(with_small({"render", "--duration", "0.55", "-o", dir.file("f-%d.png")}), dir)
            .exit_code,
        0);
    std::vector<std::string> old_frames;
    for (const char *frame : {"f-0.png", "f-1.png", "f-3.png", "f-4.png", "f-5.png"})
        old_frames.push_back(read_file(dir.file(frame)));
    ASSERT_TRUE(kill_during_move(dir, with_small({"render", "-f", "--size", "24x24", "--duration",
                                                  "0.25", "-o", dir.file("f-%d.png")})));
    ASSERT_EQ(unlink(dir.file("f-2.png").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("f-2.png").c_str(), 0755), 0);
    const RunResult next =
        run_vorbel(with_small({"still", "--at", "0.1", "-o", dir.file("s.png")}), dir);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find(dir.file("f-2.png") + ": is a folder"), std::string::npos) << next.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f-0.png", "f-1.png", "f-2.png", "f-3.png",
                                                       "f-4.png", "f-5.png", "s.png"}));
    int i = 0;
    for (const char *frame : {"f-0.png", "f-1.png", "f-3.png", "f-4.png", "f-5.png"}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(read_file(dir.file(frame)), old_frames[i++]);
    }
}

// A link put where the commit note goes, at the moment the render is over and its frames are
// about to move (the note is not written yet), is never written through: the render fails with
// one line, the linked file keeps its bytes and no frame is left under its name or hidden.
TEST(OutputTemporaries, NeverWriteTheCommitNoteThroughALink)
{
    TempDir dir;
    write_file(dir.file("precious.txt"), "precious\n");
    StagedRun run(with_small({"render", "--duration", "0.25", "-o", dir.file("f-%d.png")}), dir);
    ASSERT_TRUE(run.reach("run-ended"));
    const std::vector<std::string> hidden = hidden_entries(dir);
    ASSERT_EQ(hidden.size(), 1u);
    ASSERT_EQ(
        symlink(dir.file("precious.txt").c_str(), dir.file(hidden.front() + "/.commit").c_str()),
        0);
    const RunResult result = run.finish();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "vorbel: " + dir.file("f-%d.png") + ": cannot write: File exists\n");
    EXPECT_EQ(read_file(dir.file("precious.txt")), "precious\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"precious.txt"});
}
