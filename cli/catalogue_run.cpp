// cli/catalogue_run.cpp - runs the songs of a catalogue, each as a vorbel of its own (this very
// program, started again on one input and one output), on the CPUs of its share, which its
// render plan then counts as the machine. A song's process keeps every guarantee of a
// single render (temporary, no clobbering, clean interrupt) and a song that crashes takes no
// other with it. This process owns the children, their stderr pipes, the CPU pool and the
// report; it forwards what the children print and ends with one line per failure and the
// summary. Ctrl-C reaches the children from the terminal; any held signal is passed on to them
// by pid, and no new song starts.
#include "cli/catalogue_run.h"

#include "cli/catalogue_report.h"
#include "cli/catalogue_songs.h"
#include "cli/commit_note.h"
#include "cli/cpu_quota.h"
#include "cli/input_length.h"
#include "cli/interrupt_guard.h"
#include "cli/output_names.h"
#include "cli/output_template.h"
#include "cli/render_plan.h"

#include <gst/gst.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace vorbel::cli {

namespace {

// A render whose length lets each of the most branches (MAX_BRANCHES, render_plan.cpp) take
// four 2 s segments keeps every CPU busy alone; shorter songs leave CPUs idle while the
// stream's first and last segments are drawn, so they share the machine.
constexpr int64_t LONG_SONG_NANOSECONDS = 64 * NSECONDS_PER_SECOND;
// Short songs run side by side, each on every CPU, so that the kernel gives the CPUs one song
// leaves idle (its first and last segments, its muxing) to another: 20 songs of 30 s at
// 1280x720@30 on a busy 15-CPU machine took 26.6 s in three shares of 5 CPUs of their own,
// 19.0 s three at a time on every CPU, 16.9 s four at a time (and 18.2 s five at a time with
// the load average at 51 instead of 28). How many at once follows the
// CPUs a song keeps busy alone: about SMALL_SONG_BUSY_CPUS below LARGE_FRAMES_PIXEL_RATE
// (1280x720@30: 11 CPU-seconds in 3.3 s), about two thirds of 15 above it (1920x1080@60: 42
// in 3.8 s), so LARGE_SONGS_AT_ONCE at most.
constexpr int SMALL_SONG_BUSY_CPUS = 3;
constexpr double LARGE_FRAMES_PIXEL_RATE = 1920.0 * 1080 * 30;
constexpr int LARGE_SONGS_AT_ONCE = 2;
// A still draws its frames on one thread and encodes one PNG.
constexpr int STILL_CORES = 2;
constexpr char OWN_PROGRAM[] = "/proc/self/exe";
constexpr size_t READ_CHUNK = 4096;

// A song's vorbel while it runs.
struct RunningSong {
    const Song *song = nullptr;
    pid_t pid = -1;
    int err = -1;           // read end of its stderr
    std::vector<int> held;  // the CPUs of the pool it holds
    int64_t started_us = 0; // when it started
    std::string partial;    // the start of a line not yet ended
    std::string last_error; // its last "vorbel: ..." line, without the prefix
};

// What the run has done so far.
struct Tally {
    int made = 0, skipped = 0, failed = 0;
    std::vector<std::string> failures; // "INPUT: ERROR", printed again at the end
    int report = -1;
    std::string report_path;
};

bool output_is_there(const std::string &path)
{
    if (classify_output(path) == OutputKind::PNG_SEQUENCE)
        return !find_frames(path, 0, 1).empty();
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

int64_t size_of(const std::string &path)
{
    struct stat info;
    if (classify_output(path) != OutputKind::PNG_SEQUENCE)
        return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    int64_t total = 0;
    for (const std::string &frame : find_frames(path, 0, MAX_SEQUENCE_FRAMES))
        total += stat(frame.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    return total;
}

// Returns the render's length of a song without printing anything: a song that cannot be
// read fails in its own process, with its own line.
int64_t song_length(const Options &options, const std::string &input)
{
    Input found;
    found.demo = false;
    if (gst_uri_is_valid(input.c_str()) && input.find("://") != std::string::npos) {
        found.uri = input;
    } else {
        gchar *uri = gst_filename_to_uri(input.c_str(), nullptr);
        if (!uri)
            return TIME_NONE;
        found.uri = uri;
        g_free(uri);
    }
    return known_length(options, found, TIME_NONE);
}

void record(Tally *tally, const SongOutcome &outcome)
{
    if (outcome.status == SongStatus::MADE) {
        ++tally->made;
    } else if (outcome.status == SongStatus::SKIPPED) {
        ++tally->skipped;
    } else {
        ++tally->failed;
        tally->failures.push_back(outcome.input + ": " + outcome.error);
    }
    if (tally->report >= 0)
        append_report_line(tally->report, tally->report_path, outcome);
}

// Returns the command line of a song's own vorbel.
std::vector<std::string> song_command(const Options &options, const CatalogueCommand &command,
                                      const Song &song, bool progress)
{
    std::vector<std::string> args = {"vorbel", command.name};
    args.insert(args.end(), options.song_options.begin(), options.song_options.end());
    if (options.force)
        args.push_back("--force");
    if (progress)
        args.push_back("--progress");
    args.insert(args.end(), {"-o", song.output, "--", song.input});
    return args;
}

// Starts a song's vorbel on cpus, its stderr into a pipe; false when it cannot start.
bool start_song(const std::vector<std::string> &args, const std::vector<int> &cpus,
                RunningSong *running)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    const pid_t pid = fork();
    if (pid == 0) {
        // Between fork and exec only calls that are safe in a forked threaded process.
        sched_setaffinity(0, sizeof set, &set);
        dup2(pipe_fds[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        execv(OWN_PROGRAM, argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    if (pid < 0) {
        close(pipe_fds[0]);
        return false;
    }
    running->pid = pid;
    running->err = pipe_fds[0];
    running->started_us = g_get_monotonic_time();
    return true;
}

// Passes on what a song printed: at once when it runs alone (its progress line too), else
// line by line so that songs side by side never mix within a line. Keeps its last error.
void forward_output(RunningSong *running, const char *data, size_t size, bool alone)
{
    if (alone) [[maybe_unused]]
        const ssize_t written = write(STDERR_FILENO, data, size);
    running->partial.append(data, size);
    size_t end;
    while ((end = running->partial.find('\n')) != std::string::npos) {
        std::string line = running->partial.substr(0, end + 1);
        running->partial.erase(0, end + 1);
        if (!alone) [[maybe_unused]]
            const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
        line.pop_back();
        const size_t shown = line.rfind('\r');
        if (shown != std::string::npos)
            line.erase(0, shown + 1);
        if (line.rfind("vorbel: ", 0) == 0)
            running->last_error = line.substr(8);
    }
}

// Collects a song whose stderr has closed, records its outcome and returns its CPUs.
void finish_song(RunningSong *running, Tally *tally, std::vector<int> *free_cpus)
{
    close(running->err);
    int status = 0;
    while (waitpid(running->pid, &status, 0) < 0 && errno == EINTR) {
    }
    SongOutcome outcome;
    outcome.input = running->song->input;
    outcome.output = running->song->output;
    outcome.length = running->song->length;
    outcome.elapsed_us = g_get_monotonic_time() - running->started_us;
    const bool made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.status = made ? SongStatus::MADE : SongStatus::FAILED;
    if (made)
        outcome.bytes = size_of(outcome.output);
    else
        outcome.error = !running->last_error.empty() ? running->last_error
                        : WIFSIGNALED(status)
                            ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                            : "failed without saying why";
    record(tally, outcome);
    free_cpus->insert(free_cpus->end(), running->held.begin(), running->held.end());
    std::sort(free_cpus->begin(), free_cpus->end());
}

// Everything the loop over the songs works with.
struct Run {
    const Options *options = nullptr;
    const CatalogueCommand *command = nullptr;
    std::deque<const Song *> waiting;
    std::vector<RunningSong> running;
    std::vector<int> cpus;      // every CPU of the run
    std::vector<int> free_cpus; // those no running song holds
    int cores = 1;
    bool alone = true; // one song at a time: its output is passed on as it comes
    bool stopping = false;
    Tally tally;
};

// Starts waiting songs, in order, while the CPUs they hold are free. A song whose share is
// every CPU runs on all of them, beside the others; a smaller share runs on the CPUs it holds.
void start_waiting(Run *run)
{
    while (!run->stopping && !run->waiting.empty()) {
        const Song *song = run->waiting.front();
        const SongShare share =
            share_for_song(*run->command, *run->options, song->length, run->cores);
        if (static_cast<int>(run->free_cpus.size()) < share.holds ||
            static_cast<int>(run->running.size()) >= share.at_once)
            return;
        run->waiting.pop_front();
        RunningSong running;
        running.song = song;
        running.held.assign(run->free_cpus.begin(), run->free_cpus.begin() + share.holds);
        const std::vector<int> &cpus = share.cpus < run->cores ? running.held : run->cpus;
        const bool progress = run->alone && (run->options->progress || isatty(STDERR_FILENO));
        if (!start_song(song_command(*run->options, *run->command, *song, progress), cpus,
                        &running)) {
            record(&run->tally,
                   SongOutcome{song->input, song->output, SongStatus::FAILED, -1, -1, 0,
                               std::string("cannot start: ") + std::strerror(errno)});
            continue;
        }
        run->free_cpus.erase(run->free_cpus.begin(), run->free_cpus.begin() + share.holds);
        run->running.push_back(std::move(running));
    }
}

// Passes a held signal on to every song that runs, once, and starts no more.
void stop_songs(Run *run)
{
    if (run->stopping)
        return;
    run->stopping = true;
    for (const RunningSong &running : run->running)
        kill(running.pid, SIGTERM);
}

// Waits for something to happen to a running song or for a signal, and deals with it.
void serve_running(Run *run)
{
    std::vector<pollfd> fds;
    for (const RunningSong &running : run->running)
        fds.push_back(pollfd{running.err, POLLIN, 0});
    fds.push_back(pollfd{interrupt_notice_fd(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0)
        return;
    if (was_interrupted()) {
        char drained[16];
        while (read(interrupt_notice_fd(), drained, sizeof drained) > 0) {
        }
        stop_songs(run);
    }
    for (size_t index = run->running.size(); index-- > 0;) {
        if (fds[index].revents == 0)
            continue;
        char data[READ_CHUNK];
        const ssize_t got = read(run->running[index].err, data, sizeof data);
        if (got > 0) {
            forward_output(&run->running[index], data, static_cast<size_t>(got), run->alone);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        finish_song(&run->running[index], &run->tally, &run->free_cpus);
        run->running.erase(run->running.begin() + static_cast<long>(index));
    }
}

// Makes the folders of an output that are missing ("videos" of -o 'videos/{name}.mp4'): the
// placeholders never put a '/' in, so these are the folders the command line names.
void make_output_folders(const std::string &output)
{
    std::string folder, name;
    split_path(output, &folder, &name);
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0777);
        if (slash == std::string::npos)
            return;
    }
}

// Lists the songs, names their outputs and checks one song's options; 0 or the exit code.
int prepare_songs(const Options &options, const CatalogueCommand &command, std::vector<Song> *songs)
{
    if (options.inputs.empty())
        return fail(EXIT_USAGE, command.name, "a run of many songs needs its inputs");
    if (options.output.empty())
        return fail(EXIT_USAGE, command.name, "needs -o OUT (see vorbel --help)");
    if (const int code = list_songs(options, songs))
        return code;
    if (const int code = name_song_outputs(options.output, songs))
        return code;
    for (const Song &song : *songs)
        make_output_folders(song.output);
    Options one = options;
    one.output = songs->front().output;
    one.inputs = {songs->front().input};
    return command.check ? command.check(one) : 0;
}

// Sets the songs whose outputs are there aside (a note and a report line each) where the run
// skips them, and finds the others' lengths; false when interrupted meanwhile.
bool sort_out_songs(Run *run, std::vector<Song> *songs, bool skips)
{
    for (Song &song : *songs) {
        if (was_interrupted())
            return false;
        if (skips && !run->options->force && output_is_there(song.output)) {
            warn(song.output, "exists already, skipped (--force makes it again)");
            record(&run->tally, SongOutcome{song.input, song.output, SongStatus::SKIPPED, -1,
                                            size_of(song.output), 0, ""});
            continue;
        }
        if (run->command->by_length)
            song.length = song_length(*run->options, song.input);
        run->waiting.push_back(&song);
    }
    return true;
}

void print_summary(const Tally &tally, bool interrupted)
{
    for (const std::string &failure : tally.failures)
        std::fprintf(stderr, "vorbel: failed: %s\n", failure.c_str());
    if (interrupted)
        std::fprintf(stderr, "vorbel: interrupted: the songs not finished left nothing\n");
    std::fprintf(stderr, "vorbel: %d made, %d skipped, %d failed\n", tally.made, tally.skipped,
                 tally.failed);
}

} // namespace

bool runs_catalogue(const Options &options)
{
    if (options.inputs.size() > 1 || has_placeholder(options.output) || !options.report.empty() ||
        options.skip_existing)
        return true;
    return options.inputs.size() == 1 && is_folder_input(options.inputs[0]);
}

SongShare share_for_song(const CatalogueCommand &command, const Options &options, int64_t length,
                         int cores)
{
    if (!command.by_length) {
        const int own = std::min(cores, STILL_CORES);
        return SongShare{own, own, cores / own};
    }
    if (length == TIME_NONE || length >= LONG_SONG_NANOSECONDS)
        return SongShare{cores, cores, 1};
    const double pixel_rate = static_cast<double>(options.width) * options.height * options.fps;
    int at_once = std::max(1, cores / SMALL_SONG_BUSY_CPUS);
    if (pixel_rate >= LARGE_FRAMES_PIXEL_RATE)
        at_once = std::min(at_once, LARGE_SONGS_AT_ONCE);
    // Each song plans its memory as if it had the machine's share alone: no more of them at once
    // than those shares add up to the machine.
    return SongShare{cores, cores / at_once, std::min(at_once, MACHINE_MEMORY_SHARE)};
}

int run_catalogue(const Options &options, const CatalogueCommand &command)
{
    // Held before anything is created: a signal stops the run at its next step.
    const InterruptGuard guard;
    std::vector<Song> songs;
    if (const int code = prepare_songs(options, command, &songs))
        return code;
    Run run;
    run.options = &options;
    run.command = &command;
    run.tally.report_path = options.report;
    if (!options.report.empty() && (run.tally.report = open_report(options.report)) < 0)
        return EXIT_FAILED;
    const std::vector<int> allowed = allowed_cpus();
    run.cores = std::min(usable_cpu_count(), static_cast<int>(allowed.size()));
    run.cpus.assign(allowed.begin(), allowed.begin() + run.cores);
    run.free_cpus = run.cpus;
    const bool several = songs.size() > 1 || is_folder_input(options.inputs[0]);
    const bool sorted_out = sort_out_songs(&run, &songs, several || options.skip_existing);
    run.alone = std::none_of(run.waiting.begin(), run.waiting.end(), [&](const Song *song) {
        return share_for_song(command, options, song->length, run.cores).holds < run.cores;
    });
    if (!sorted_out)
        stop_songs(&run);
    start_waiting(&run);
    while (!run.running.empty()) {
        serve_running(&run);
        start_waiting(&run);
    }
    if (run.tally.report >= 0)
        close(run.tally.report);
    print_summary(run.tally, run.stopping);
    return run.tally.failed > 0 || run.stopping ? EXIT_FAILED : 0;
}

} // namespace vorbel::cli
