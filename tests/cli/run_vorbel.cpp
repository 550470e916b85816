// tests/cli/run_vorbel.cpp - runs the vorbel binary under test and inspects what it writes.
// Children get stdout and stderr redirected to files in their scratch folder (no pipes to fill
// up), and are killed when they outlive their limit, so a hang fails a test instead of the run.
#include "run_vorbel.h"

#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Runs a command as a child process, collects its exit code and output, and makes or inspects the
// media files a test needs. A run goes from start_program, which redirects the streams into files
// and returns a handle, to finish_program, which reaps the child, reads those files and deletes
// them; run_program joins the two and run_vorbel adds the test environment. Between the halves a
// caller may poll with wait_until and has_ended. StagedRun adds a socket on which the command
// reports named stages. The GStreamer helpers depend on init_test_gstreamer having set the
// registry variables before gst_init.
extern char **environ;

namespace vorbel_test {

namespace {

// Builds the child's environment: ours, with extra entries replacing those of the same name.
std::vector<std::string> merged_environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // The comparison takes in the '=' sign: for TMPDIR it looks at seven characters, so
        // "TMPDIR=/x" replaces our entry and "TMPDIR2=/x" does not. Two entries of one name within
        // extra both stay.
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string &e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced)
            env.push_back(text);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into texts, so the strings must outlive it and stay unchanged while it is in
// use. The closing null pointer marks the end of the list, as posix_spawnp expects for arguments
// and environment alike.
std::vector<char *> pointers_of(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the child up to limit_seconds; kills it (and reports so) past that.
int wait_for(pid_t pid, int limit_seconds, bool *timed_out)
{
    constexpr int POLL_MICROSECONDS = 20000;
    // Fifty polls make a second, so a limit of 10 gives 500 polls.
    const int polls = limit_seconds * (1000000 / POLL_MICROSECONDS);
    int status = 0;
    for (int i = 0; i < polls; ++i) {
        // With WNOHANG the call returns 0 while the child runs. A child ended by a signal has no
        // exit code and gives -1, the same as a timeout; timed_out tells the two apart.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(POLL_MICROSECONDS);
    }
    *timed_out = true;
    // SIGKILL cannot be caught, so the blocking wait that follows ends, and it reaps the child so
    // that no zombie stays. The flag is written on this path alone: the caller must have it false
    // beforehand.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

bool wait_until(const std::function<bool()> &ready, int limit_seconds)
{
    constexpr useconds_t POLL_MICROSECONDS = 50000;
    // Twenty polls make a second: a limit of 3 gives 60. The time ready() itself takes comes on
    // top.
    const auto polls = static_cast<int64_t>(limit_seconds) * (1000000 / POLL_MICROSECONDS);
    for (int64_t i = 0; i < polls; ++i) {
        if (ready())
            return true;
        usleep(POLL_MICROSECONDS);
    }
    // One more look after the last sleep, so a condition met during that sleep still counts; with
    // a limit of 0 this is the one check made.
    return ready();
}

bool program_on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty element of PATH, as in "/usr/bin::/bin", means the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info;
        // Folders may carry the execute bit too, so access() alone would accept a folder of that
        // name.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// FAIL() returns from this function, not from the test that called it; a test that must stop there
// has to check HasFatalFailure().
void require_programs(std::initializer_list<const char *> names)
{
    std::string missing;
    for (const char *name : names) {
        if (!program_on_path(name))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (missing.empty())
        return;
    // scripts/install-deps installs every one of them, so a missing program is a broken
    // machine, not a reason to pass: the test fails on a developer's machine as on CI.
    FAIL() << "not installed: " << missing << " (scripts/install-deps installs it)";
}

TempDir::TempDir()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorbel-cli-XXXXXX";
    // mkdtemp fills in the X's within pattern itself. An empty path_ marks failure, and the
    // destructor then removes nothing.
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names = list_folder(path_);
    // vorbel_environment puts the configuration folder here, so it is left out and tests see just
    // the other files.
    names.erase(std::remove(names.begin(), names.end(), "config"), names.end());
    return names;
}

// A folder that cannot be opened gives an empty list, just as an empty one does. Hidden names are
// included, so the .run- files of a program still running show up in its work folder.
std::vector<std::string> list_folder(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    while (dir) {
        dirent *entry = readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    // readdir promises no order; sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

RunningProgram start_program(const std::vector<std::string> &argv,
                             const std::vector<std::string> &extra, const std::string &work_dir)
{
    RunningProgram program;
    static int serial = 0;
    // The process id and the counter keep programs that share a folder apart, including two
    // running at once: the first gets a stem like ".run-4711-0", the next ".run-4711-1".
    const std::string stem =
        work_dir + "/.run-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    program.out_path = stem + ".out";
    program.err_path = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A command that reads its input meets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, program.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, program.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // pointers_of needs writable strings, hence the copies; they have to live until posix_spawnp
    // has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(extra);
    std::vector<char *> arg_pointers = pointers_of(args), env_pointers = pointers_of(env);
    pid_t pid = 0;
    // The name is looked up in PATH when it holds no slash. Failure comes back as the return
    // value, not in errno, which is why strerror gets spawned.
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(),
                                     env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        program.start_error = "cannot start " + args[0] + ": " + std::strerror(spawned);
        // The redirections may have created the files before the start failed.
        unlink(program.out_path.c_str());
        unlink(program.err_path.c_str());
    } else {
        program.pid = pid;
    }
    return program;
}

bool has_ended(const RunningProgram &program)
{
    if (program.pid < 0)
        return true;
    // WNOWAIT leaves the exit status for finish_program.
    siginfo_t info = {};
    // When nothing has ended, waitid also returns 0 but leaves si_pid at zero, so the process id
    // has to be compared as well.
    return waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == program.pid;
}

// Call it once for each started program: it uses up the exit status and deletes the output files.
// For a program that did not start, err carries the reason.
RunResult finish_program(const RunningProgram &program, int limit_seconds)
{
    RunResult result;
    if (program.pid < 0) {
        result.err = program.start_error;
        return result;
    }
    result.exit_code = wait_for(program.pid, limit_seconds, &result.timed_out);
    // Reading comes after the wait, so everything the child wrote before it ended is there.
    result.out = read_file(program.out_path);
    result.err = read_file(program.err_path);
    unlink(program.out_path.c_str());
    unlink(program.err_path.c_str());
    return result;
}

RunResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
                      const std::string &work_dir, int limit_seconds)
{
    return finish_program(start_program(argv, extra, work_dir), limit_seconds);
}

std::string vorbel_program()
{
    return VORBEL_CLI_FILE;
}

std::string before_closing_line(const std::string &err, const std::string &output)
{
    if (err.empty() || err.back() != '\n')
        return err;
    // The search starts before the final newline. With err "warn\ns.png: ok\n" and output "s.png"
    // it finds position 4, so last is 5, "s.png: " matches there and "warn\n" is returned. A
    // single line gives npos, so last is 0 and the result is empty.
    const size_t start = err.find_last_of('\n', err.size() - 2);
    const size_t last = start == std::string::npos ? 0 : start + 1;
    if (err.compare(last, output.size() + 2, output + ": ") != 0)
        return err;
    return err.substr(0, last);
}

std::vector<std::string> vorbel_environment(const TempDir &dir)
{
    return {
        "ASAN_OPTIONS=detect_leaks=0",
        "GST_REGISTRY_FORK=no",
        std::string("GST_REGISTRY_1_0=") + VORBEL_TEST_REGISTRY,
        "XDG_CONFIG_HOME=" + dir.path() + "/config",
        "GST_DEBUG=",
    };
}

RunResult run_vorbel(const std::vector<std::string> &args, const TempDir &dir,
                     const std::vector<std::string> &extra, const std::string &program)
{
    std::vector<std::string> argv = {program.empty() ? vorbel_program() : program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = vorbel_environment(dir);
    env.insert(env.end(), extra.begin(), extra.end());
    return run_program(argv, env, dir.path());
}

StagedRun::StagedRun(const std::vector<std::string> &args, const TempDir &dir)
{
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return;
    // Only the command's end is inherited.
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    socket_ = ends[0];
    std::vector<std::string> argv = {VORBEL_STAGED_FILE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = vorbel_environment(dir);
    // The descriptor number is the same in the child, since this end was left without the
    // close-on-exec flag.
    env.push_back("VORBEL_STAGE_FD=" + std::to_string(ends[1]));
    program_ = start_program(argv, env, dir.path());
    // With our copy closed, the death of the command shows up as end of file in reach() rather
    // than as a full wait for the limit.
    close(ends[1]);
}

StagedRun::~StagedRun()
{
    // After finish() the pid is -1 and both steps below are skipped. Otherwise finish_program
    // still has to reap the child and delete its output files, so the TempDir must outlive this
    // object.
    let_go();
    if (program_.pid > 0 && !has_ended(program_))
        kill(program_.pid, SIGKILL);
    if (program_.pid > 0)
        finish_program(program_, WAIT_LIMIT_SECONDS);
}

bool StagedRun::reach(const std::string &stage)
{
    std::string line;
    while (socket_ >= 0) {
        pollfd ready = {socket_, POLLIN, 0};
        char c = 0;
        // The limit applies to each byte, not to the whole call. End of file, when the command has
        // gone, makes read return 0.
        if (poll(&ready, 1, WAIT_LIMIT_SECONDS * 1000) != 1 || read(socket_, &c, 1) != 1)
            return false;
        if (c != '\n') {
            line += c;
            continue;
        }
        // No go byte is sent for the stage asked for; earlier stages each get one and are passed.
        if (line == stage)
            return true;
        // A command that died meanwhile must not take the test down with SIGPIPE.
        const char go = 1;
        if (send(socket_, &go, 1, MSG_NOSIGNAL) != 1)
            return false;
        line.clear();
    }
    return false;
}

void StagedRun::let_go()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
}

RunResult StagedRun::finish()
{
    let_go();
    const RunResult result = finish_program(program_, WAIT_LIMIT_SECONDS);
    // The child has been reaped and its number may be given to another process, which the
    // destructor must not signal.
    program_.pid = -1;
    return result;
}

void init_test_gstreamer()
{
    static bool done = false;
    if (done)
        return;
    // Both variables must be set before gst_init, which loads the registry.
    setenv("GST_REGISTRY_FORK", "no", 1);
    setenv("GST_REGISTRY_1_0", VORBEL_TEST_REGISTRY, 1);
    gst_init(nullptr, nullptr);
    done = true;
}

// Takes over the caller's reference to the pipeline, which must hold a sink named "out" with a
// location property.
void write_with_pipeline(GstElement *pipeline, const std::string &path)
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, WAIT_LIMIT_SECONDS * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(message, nullptr) << "no end of stream writing " << path;
    if (message != nullptr) {
        EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS) << "writing " << path;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Elements must be back in the NULL state before their last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

bool load_picture(const std::string &path, Picture *picture)
{
    init_test_gstreamer();
    // Escapes quotes and backslashes, so that the path stays one quoted value in the pipeline
    // description.
    gchar *location = g_strescape(path.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location +
                                    "\" ! decodebin ! videoconvert ! "
                                    "video/x-raw,format=BGRx ! appsink name=sink sync=false";
    g_free(location);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Takes the first frame; end of stream or 20 seconds without one gives null, and loaded stays
    // false.
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
    bool loaded = false;
    if (sample) {
        GstStructure *caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &picture->width);
        gst_structure_get_int(caps, "height", &picture->height);
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // BGRx rows are width * 4 bytes, already a multiple of 4: no padding to skip.
        picture->pixels.assign(picture->width * picture->height, 0);
        // Bytes 10 20 30 in hex become 0x302010. The unused fourth byte is dropped, so it cannot
        // make equal pictures compare as different.
        for (int i = 0; i < picture->width * picture->height && (i + 1) * 4 <= int(map.size); ++i)
            picture->pixels[i] =
                map.data[4 * i] | map.data[4 * i + 1] << 8 | map.data[4 * i + 2] << 16;
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        loaded = true;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return loaded;
}

double lit_share(const Picture &picture)
{
    if (picture.pixels.empty())
        return 0.0;
    size_t lit = 0;
    for (uint32_t pixel : picture.pixels) {
        const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        // One channel above 16 is enough: 0x110000 is lit, 0x101010 is not.
        if (r > 16 || g > 16 || b > 16)
            ++lit;
    }
    return static_cast<double>(lit) / picture.pixels.size();
}

MediaInfo discover(const std::string &path)
{
    init_test_gstreamer();
    MediaInfo media;
    GError *error = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
    gchar *uri = gst_filename_to_uri(path.c_str(), nullptr);
    GstDiscovererInfo *info =
        discoverer ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_free(uri);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        media.ok = true;
        // Durations are in nanoseconds: 2500000000 becomes 2.5.
        media.seconds = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList *videos = gst_discoverer_info_get_video_streams(info);
        GList *audios = gst_discoverer_info_get_audio_streams(info);
        media.video_streams = static_cast<int>(g_list_length(videos));
        media.audio_streams = static_cast<int>(g_list_length(audios));
        if (videos) {
            auto *video = static_cast<GstDiscovererVideoInfo *>(videos->data);
            media.width = static_cast<int>(gst_discoverer_video_info_get_width(video));
            media.height = static_cast<int>(gst_discoverer_video_info_get_height(video));
            media.fps_num = static_cast<int>(gst_discoverer_video_info_get_framerate_num(video));
            media.fps_den = static_cast<int>(gst_discoverer_video_info_get_framerate_denom(video));
        }
        // Frees the stream entries along with the list, so video must not be used past this point.
        gst_discoverer_stream_info_list_free(videos);
        gst_discoverer_stream_info_list_free(audios);
    } else {
        media.error = error ? error->message : "discoverer gave no result";
    }
    g_clear_error(&error);
    if (info)
        gst_discoverer_info_unref(info);
    if (discoverer)
        g_object_unref(discoverer);
    return media;
}

void write_wav(const std::string &path, double seconds, int rate, double frequency, int channels)
{
    // A part of a frame is cut off. Half a second at 8000 Hz in stereo is 4000 frames of 4 bytes,
    // so 16000 data bytes.
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t frame_bytes = 2 * static_cast<uint32_t>(channels);
    const uint32_t data_bytes = frames * frame_bytes;
    std::string bytes;
    // WAV numbers are little-endian; shifting gives that order on every host.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    bytes += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36.
    put32(36 + data_bytes);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(static_cast<uint16_t>(channels));
    put32(rate);
    put32(rate * frame_bytes); // bytes per second
    put16(static_cast<uint16_t>(frame_bytes));
    put16(16); // bits per sample
    bytes += "data";
    put32(data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // The factor 0.8 puts the peak at 26214, within 16 bits.
        const double value = 0.8 * std::sin(6.283185307179586 * frequency * i / rate);
        const int16_t sample = static_cast<int16_t>(std::lround(value * 32767.0));
        for (int channel = 0; channel < channels; ++channel)
            put16(static_cast<uint16_t>(sample));
    }
    write_file(path, bytes);
}

void write_cut_short_flac(const std::string &path)
{
    init_test_gstreamer();
    gchar *location = g_strescape(path.c_str(), nullptr);
    // 100 buffers of one second at 8 kHz; the encoder writes the total length up front.
    const std::string launch = std::string("audiotestsrc num-buffers=100 samplesperbuffer=8000 ! "
                                           "audio/x-raw,rate=8000,channels=2 ! flacenc ! "
                                           "filesink location=\"") +
                               location + "\"";
    g_free(location);
    GstElement *pipeline = gst_parse_launch(launch.c_str(), nullptr);
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // Cut after the pipeline is in the NULL state and filesink has closed the file; the header
    // still announces 100 seconds.
    truncate(path.c_str(), 20000);
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// A file that cannot be opened reads as empty text. A running program's output may be read this
// way too, giving what it has written so far.
std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

} // namespace vorbel_test
