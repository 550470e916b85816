// tests/cli/run_vorbel.h - helpers for the command's tests: run the built vorbel binary, make
// scratch folders and input files, and look at the pictures and videos it writes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// GStreamer's element type, as gst/gst.h declares it, for the helpers that take a pipeline.
typedef struct _GstElement GstElement;

namespace vorbel_test {

// How long a test waits for anything the command or a tool should show (a window, a picture, a
// line, a socket) before it fails: generous, so that only a real fault runs into it, even on a
// machine loaded many times over. Every wait returns as soon as its condition holds.
constexpr int WAIT_LIMIT_SECONDS = 60;

// Polls ready() until it returns true (then returns true) or limit_seconds have passed.
bool wait_until(const std::function<bool()> &ready, int limit_seconds = WAIT_LIMIT_SECONDS);

// Tells whether a program of that name is on PATH.
bool program_on_path(const std::string &name);

// Fails the running test when one of these programs is not installed: scripts/install-deps
// installs every one of them. Call it inside ASSERT_NO_FATAL_FAILURE.
void require_programs(std::initializer_list<const char *> names);

// What a finished child process left behind.
struct RunResult {
    int exit_code = -1; // -1 when it was killed (it hung past its time limit, or crashed)
    bool timed_out = false;
    std::string out;
    std::string err;
};

// A scratch folder removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const
    {
        return path_;
    }
    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }
    // Returns the names in the folder, sorted, without ".", ".." and the profile folder
    // "config" that run_vorbel points the command at.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// Returns the names in a folder, sorted, without "." and "..".
std::vector<std::string> list_folder(const std::string &path);

// A child started by start_program, to be collected by finish_program.
struct RunningProgram {
    int pid = -1;
    std::string out_path, err_path;
    std::string start_error; // why it could not start ("" when it runs)
};

// Starts the program like run_program, without waiting for it.
RunningProgram start_program(const std::vector<std::string> &argv,
                             const std::vector<std::string> &extra, const std::string &work_dir);

// Tells whether a started program has exited, leaving it to finish_program to collect.
bool has_ended(const RunningProgram &program);

// Waits for a started program (killing it after limit_seconds) and collects its output.
RunResult finish_program(const RunningProgram &program, int limit_seconds);

// Runs the program with arguments in the environment of this process plus extra ("NAME=VALUE"
// entries replace same-named ones); kills it after limit_seconds.
RunResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
                      const std::string &work_dir, int limit_seconds = 120);

// Runs the built vorbel with the test environment: a private profile folder, an in-process
// plugin scan (the sanitizer build's child cannot use the unsanitized scanner helper).
RunResult run_vorbel(const std::vector<std::string> &args, const TempDir &dir,
                     const std::vector<std::string> &extra = {}, const std::string &program = "");

// Returns what a render or still wrote on stderr before its closing line, the last line, which
// names output ("OUT: ..."); all of err, so that the comparison that follows fails, when the
// last line is not that.
std::string before_closing_line(const std::string &err, const std::string &output);

// The environment entries run_vorbel adds, for commands that start vorbel themselves.
std::vector<std::string> vorbel_environment(const TempDir &dir);

// Returns the built vorbel program.
std::string vorbel_program();

// A run of vorbel_staged (the command with a stage hook) that stops at every stage it reaches
// until told to go on, so a test can signal or kill it at that moment.
class StagedRun {
public:
    StagedRun(const std::vector<std::string> &args, const TempDir &dir);
    ~StagedRun();
    StagedRun(const StagedRun &) = delete;
    StagedRun &operator=(const StagedRun &) = delete;
    // Lets the command pass every other stage until it stops at stage; false when it ended
    // (or WAIT_LIMIT_SECONDS passed) first.
    bool reach(const std::string &stage);
    // Lets the command go on from the stage it stopped at, and pass every later one.
    void let_go();
    int pid() const
    {
        return program_.pid;
    }
    // Lets the command go on and waits for its end.
    RunResult finish();

private:
    RunningProgram program_;
    int socket_ = -1;
};

// A decoded picture as 0x00RRGGBB words, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes an image file (PNG) with GStreamer; false when it cannot.
bool load_picture(const std::string &path, Picture *picture);

// Returns the share (0..1) of pixels with any channel above 16: drawn spots, not black.
double lit_share(const Picture &picture);

// What the GStreamer discoverer says about a media file.
struct MediaInfo {
    bool ok = false;
    int width = 0, height = 0;
    int fps_num = 0, fps_den = 0;
    int audio_streams = 0, video_streams = 0;
    double seconds = 0.0;
    std::string error;
};

MediaInfo discover(const std::string &path);

// Writes a 16-bit WAV file (stereo unless channels says otherwise) of a sine at frequency Hz,
// the same in every channel, loud enough to move the spots.
void write_wav(const std::string &path, double seconds, int rate, double frequency,
               int channels = 2);

// Writes a FLAC file whose header declares 100 s of a tone, cut after its first 20000 bytes
// (about 2.9 s of sound), as a file cut short while it was copied would be.
void write_cut_short_flac(const std::string &path);

// Writes bytes to a file.
void write_file(const std::string &path, const std::string &bytes);

// Returns the whole content of a file ("" when it cannot be read).
std::string read_file(const std::string &path);

bool file_exists(const std::string &path);

// Starts GStreamer in the test process with the same registry rules as run_vorbel.
void init_test_gstreamer();

// Runs a pipeline (taken) whose filesink "out" writes path, until its end of stream; an error,
// or no end within the wait limit, fails the test.
void write_with_pipeline(GstElement *pipeline, const std::string &path);

} // namespace vorbel_test
