// tests/cli/catalogue_test.cpp - runs of many songs: their output names, their share of the
// CPUs and their report in-process, then the built vorbel over a folder of short songs.
#include "cli/catalogue_report.h"
#include "cli/catalogue_run.h"
#include "cli/catalogue_songs.h"
#include "cli/cpu_quota.h"
#include "cli/output_template.h"
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <sstream>

using namespace vorbel::cli;
using namespace vorbel_test;

namespace {

constexpr int64_t SECOND = NSECONDS_PER_SECOND;

// Returns the lines of a file.
std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Counts the report lines with this status.
int count_status(const std::vector<std::string> &lines, const std::string &status)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
        return l.find("\"status\":\"" + status + "\"") != std::string::npos;
    }));
}

} // namespace

// A tag must never lead an output out of its folder, hide it or make a frame pattern of it.
TEST(OutputTemplate, PutsSanitisedNamesIn)
{
    struct Case {
        const char *output;
        SongNames song;
        const char *expanded;
    };
    const Case cases[] = {
        {"videos/{name}.mp4", {"a", "", ""}, "videos/a.mp4"},
        {"{artist} - {title}.webm", {"x", "AC/DC", "Back\nin Black"}, "AC_DC - Back_in Black.webm"},
        {"{artist}/{title}.mp4", {"song", "", ""}, "Unknown artist/song.mp4"},
        {"v/{title}.mp4", {"s", "", "../../etc"}, "v/_._.._etc.mp4"},
        {"v/{title}.mp4", {"s", "", " 100% .hidden "}, "v/100_ .hidden.mp4"},
        {"f/{name}-%05d.png", {"take%d", "", ""}, "f/take_d-%05d.png"},
        {"v/{title}.mp4", {"s", "", "   "}, "v/s.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::string expanded, bad;
        ASSERT_TRUE(expand_output(c.output, c.song, &expanded, &bad));
        EXPECT_EQ(expanded, c.expanded);
    }
    std::string expanded, bad;
    EXPECT_FALSE(expand_output("v/{album}.mp4", SongNames{"a", "", ""}, &expanded, &bad));
    EXPECT_EQ(bad, "{album}");
    EXPECT_EQ(sanitise_file_name(".."), "_.");
    EXPECT_EQ(song_name_of("music/a.b.flac"), "a.b");
    EXPECT_EQ(song_name_of("music/.hidden"), ".hidden");
}

TEST(CatalogueSongs, TellsTheSameOutputWrittenTwoWays)
{
    struct Case {
        const char *path;
        const char *plain;
    };
    constexpr Case cases[] = {
        {"./a//b.mp4", "a/b.mp4"}, {"/x/./y", "/x/y"}, {"a/", "a"}, {"./", "."}, {"//a", "/a"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plain_path(c.path), c.plain);
    }
    std::vector<Song> songs = {{"in/a.flac", "", TIME_NONE}, {"in/a.mp3", "", TIME_NONE}};
    EXPECT_EQ(name_song_outputs("./v/{name}.mp4", &songs), EXIT_USAGE);
    songs = {{"in/a.flac", "", TIME_NONE}, {"in/b.mp3", "", TIME_NONE}};
    EXPECT_EQ(name_song_outputs("v/{name}.mp4", &songs), 0);
    EXPECT_EQ(songs[1].output, "v/b.mp4");
}

// cpu.max holds "QUOTA PERIOD"; a part of a CPU counts as one.
TEST(CpuQuota, ReadsTheCgroupsQuota)
{
    struct Case {
        const char *text;
        int cpus;
    };
    constexpr Case cases[] = {{"max 100000\n", 0},
                              {"200000 100000\n", 2},
                              {"150000 100000", 2},
                              {"50000 100000\n", 1},
                              {"", 0},
                              {"x 100000", 0},
                              {"100000 0", 0},
                              {"-1 100000", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpus_of_cpu_max(c.text), c.cpus);
    }
    const int usable = usable_cpu_count();
    EXPECT_GE(usable, 1);
    EXPECT_LE(usable, static_cast<int>(allowed_cpus().size()));
}

// Run again under taskset with the first one or two CPUs this test may use, it counts just
// those (VORBEL_TASKSET_CPUS tells the run under taskset how many to expect).
TEST(CpuQuota, CountsTheCpusTasksetLeaves)
{
    if (const char *expected = std::getenv("VORBEL_TASKSET_CPUS")) {
        EXPECT_EQ(usable_cpu_count(), std::atoi(expected));
        return;
    }
    ASSERT_NO_FATAL_FAILURE(require_programs({"taskset"}));
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::vector<int> cpus = allowed_cpus();
    TempDir dir;
    for (size_t count = 1; count <= std::min<size_t>(2, cpus.size()); ++count) {
        SCOPED_TRACE(count);
        std::string list = std::to_string(cpus[0]);
        if (count == 2)
            list += "," + std::to_string(cpus[1]);
        const RunResult run = run_program(
            {"taskset", "-c", list, self, "--gtest_filter=CpuQuota.CountsTheCpusTasksetLeaves"},
            {"VORBEL_TASKSET_CPUS=" + std::to_string(count)}, dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    }
}

// Short songs run side by side on every CPU, as many at once as the CPUs each keeps busy leave
// room for (two at most of large frames); long ones and those of unknown length run alone; a
// still holds CPUs of its own. No song holds more CPUs than there are, or none.
TEST(CatalogueRun, SharesTheCpusOutBetweenSongsSideBySide)
{
    const CatalogueCommand render = {"render", true, nullptr};
    const CatalogueCommand still = {"still", false, nullptr};
    struct Case {
        const CatalogueCommand *command;
        const char *size;
        int fps;
        int64_t length;
        int cores;
        int cpus;    // it runs on
        int holds;   // of the run's CPUs
        int at_once; // songs like it, at most: by the CPUs, and by the memory shares
    };
    const Case cases[] = {
        {&render, "720p", 30, 30 * SECOND, 15, 15, 3, 4},
        {&render, "720p", 30, 30 * SECOND, 16, 16, 3, 4},
        {&render, "720p", 30, 30 * SECOND, 7, 7, 3, 2},
        {&render, "720p", 30, 30 * SECOND, 2, 2, 2, 1},
        {&render, "720p", 30, 30 * SECOND, 1, 1, 1, 1},
        {&render, "720p", 30, 63 * SECOND, 15, 15, 3, 4},
        {&render, "720p", 30, 64 * SECOND, 15, 15, 15, 1},
        {&render, "720p", 30, 240 * SECOND, 15, 15, 15, 1},
        {&render, "720p", 30, TIME_NONE, 15, 15, 15, 1},
        {&render, "1080p", 24, 30 * SECOND, 15, 15, 3, 4},
        {&render, "1080p", 30, 30 * SECOND, 15, 15, 7, 2},
        {&render, "1080p", 60, 30 * SECOND, 15, 15, 7, 2},
        {&render, "1080p", 60, 30 * SECOND, 6, 6, 3, 2},
        {&render, "1080p", 60, 30 * SECOND, 5, 5, 5, 1},
        {&render, "1080p", 60, 30 * SECOND, 2, 2, 2, 1},
        {&render, "4k", 30, 30 * SECOND, 15, 15, 7, 2},
        {&render, "1080p", 60, 240 * SECOND, 15, 15, 15, 1},
        {&still, "1080p", 60, TIME_NONE, 15, 2, 2, 7},
        {&still, "720p", 30, TIME_NONE, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.size) + "@" + std::to_string(c.fps) + ", " +
                     std::to_string(c.length) + " ns on " + std::to_string(c.cores));
        Options options;
        ASSERT_TRUE(parse_size(c.size, &options.width, &options.height));
        options.fps = c.fps;
        const SongShare share = share_for_song(*c.command, options, c.length, c.cores);
        EXPECT_EQ(share.cpus, c.cpus);
        EXPECT_EQ(share.holds, c.holds);
        EXPECT_EQ(share.at_once, c.at_once);
        EXPECT_LE(share.at_once * share.holds, c.cores);
    }
}

TEST(CatalogueReport, WritesOneJsonObjectPerSong)
{
    SongOutcome made{"in/\"a\".wav", "v/a.mp4", SongStatus::MADE, 2 * SECOND, 1000, 1500000, ""};
    EXPECT_EQ(report_line(made),
              "{\"input\":\"in/\\\"a\\\".wav\",\"output\":\"v/a.mp4\",\"status\":\"made\","
              "\"length\":2.000,\"size\":1000,\"bitrate\":4000,\"seconds\":1.500,\"error\":null}");
    SongOutcome failed{"b\\.wav", "v/b.mp4", SongStatus::FAILED, -1, -1, 0, "bad\tfile"};
    EXPECT_EQ(report_line(failed),
              "{\"input\":\"b\\\\.wav\",\"output\":\"v/b.mp4\",\"status\":\"failed\","
              "\"length\":null,\"size\":null,\"bitrate\":null,\"seconds\":0.000,"
              "\"error\":\"bad\\u0009file\"}");
}

// A folder of songs and one file that is no audio: the others are made, the bad one fails
// alone, and a second run skips what the first made.
TEST(CatalogueCommand, RendersAFolderAndSkipsWhatWasMadeOnTheNextRun)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("songs").c_str(), 0755), 0);
    for (const char *name : {"b.wav", "a.wav", "c.wav"})
        write_wav(dir.file(std::string("songs/") + name), 1.0, 44100, 440.0);
    write_file(dir.file("songs/bad.mp3"), std::string(4096, 'x'));
    write_file(dir.file("songs/notes.txt"), "not a song");
    const std::vector<std::string> args = {"render",   dir.file("songs"),
                                           "--size",   "160x120",
                                           "--fps",    "15",
                                           "-o",       dir.file("videos/{name}.webm"),
                                           "--report", dir.file("run.jsonl")};
    const RunResult first = run_vorbel(args, dir);
    EXPECT_EQ(first.exit_code, 2) << first.err;
    EXPECT_NE(first.err.find("vorbel: failed: " + dir.file("songs/bad.mp3: ")), std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("vorbel: 3 made, 0 skipped, 1 failed\n"), std::string::npos);
    EXPECT_EQ(list_folder(dir.file("videos")),
              (std::vector<std::string>{"a.webm", "b.webm", "c.webm"}));
    for (const char *name : {"a", "b", "c"}) {
        const MediaInfo media = discover(dir.file(std::string("videos/") + name + ".webm"));
        EXPECT_TRUE(media.ok) << name << ": " << media.error;
        EXPECT_NEAR(media.seconds, 1.0, 0.15) << name;
    }
    std::vector<std::string> report = lines_of(dir.file("run.jsonl"));
    EXPECT_EQ(report.size(), 4u);
    EXPECT_EQ(count_status(report, "made"), 3);
    EXPECT_EQ(count_status(report, "failed"), 1);

    const RunResult second = run_vorbel(args, dir);
    EXPECT_EQ(second.exit_code, 2) << second.err;
    EXPECT_NE(second.err.find(dir.file("videos/a.webm") + ": exists already, skipped"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("vorbel: 0 made, 3 skipped, 1 failed\n"), std::string::npos);
    report = lines_of(dir.file("run.jsonl"));
    EXPECT_EQ(report.size(), 8u); // appended after the first run's lines
    EXPECT_EQ(count_status(report, "skipped"), 3);
}

// Refusals come before any work: two songs making one output, an unknown placeholder, and a
// single input whose output is there without --skip-existing.
TEST(CatalogueCommand, RefusesOutputsThatCollideBeforeAnyWork)
{
    TempDir dir;
    write_wav(dir.file("a.wav"), 0.5, 44100, 440.0);
    write_wav(dir.file("a.flac"), 0.5, 44100, 440.0);
    RunResult run = run_vorbel({"render", "a.wav", "a.flac", "-o", "v/{name}.webm"}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("vorbel: a.flac: would make v/a.webm as a.wav does"), std::string::npos)
        << run.err;
    EXPECT_FALSE(file_exists(dir.file("v")));
    run = run_vorbel({"render", dir.file("a.wav"), "-o", dir.file("v/{album}.webm")}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("unknown placeholder {album}"), std::string::npos) << run.err;

    const std::vector<std::string> one = {
        "still", dir.file("a.wav"), "--at", "0.2", "--size", "64x64", "-o", dir.file("{name}.png")};
    run = run_vorbel(one, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = run_vorbel(one, dir);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("a.png: exists already (use --force"), std::string::npos) << run.err;
    std::vector<std::string> skipping = one;
    skipping.push_back("--skip-existing");
    run = run_vorbel(skipping, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("vorbel: 0 made, 1 skipped, 0 failed"), std::string::npos) << run.err;
}

// Stills of several songs in one run, named by the songs' tags where they have them.
TEST(CatalogueCommand, MakesAStillOfEverySong)
{
    TempDir dir;
    write_wav(dir.file("one.wav"), 0.5, 44100, 440.0);
    write_wav(dir.file("two.wav"), 0.5, 44100, 660.0);
    const RunResult run =
        run_vorbel({"still", dir.file("one.wav"), dir.file("two.wav"), "--at", "0.3", "--size",
                    "64x48", "-o", dir.file("stills/{artist} - {title}.png")},
                   dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("vorbel: 2 made, 0 skipped, 0 failed"), std::string::npos) << run.err;
    EXPECT_EQ(list_folder(dir.file("stills")),
              (std::vector<std::string>{"Unknown artist - one.png", "Unknown artist - two.png"}));
    Picture picture;
    ASSERT_TRUE(load_picture(dir.file("stills/Unknown artist - two.png"), &picture));
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
}

// Ctrl-C once the first song is in the report: it stays, the song still being drawn leaves
// nothing, and the run says it was interrupted.
TEST(CatalogueCommand, InterruptKeepsFinishedSongsAndLeavesNothingOfOthers)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("songs").c_str(), 0755), 0);
    write_wav(dir.file("songs/a.wav"), 0.3, 44100, 440.0);
    write_wav(dir.file("songs/b.wav"), 60.0, 44100, 440.0);
    const RunningProgram run =
        start_program({vorbel_program(), "render", dir.file("songs"), "--size", "640x360", "-o",
                       dir.file("v/{name}.webm"), "--report", dir.file("run.jsonl")},
                      vorbel_environment(dir), dir.path());
    EXPECT_TRUE(wait_until([&] {
        return read_file(dir.file("run.jsonl")).find("\"made\"") != std::string::npos ||
               has_ended(run);
    }));
    kill(run.pid, SIGINT);
    const RunResult result = finish_program(run, WAIT_LIMIT_SECONDS);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_NE(result.err.find("vorbel: interrupted"), std::string::npos) << result.err;
    EXPECT_EQ(list_folder(dir.file("v")), std::vector<std::string>{"a.webm"});
}
